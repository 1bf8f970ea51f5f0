#pragma once

#include "Services/Tunnel/Store/TunnelStore.h"

#include "TestEventLoop.h"

#include <QObject>

#include <optional>

// Saves a configuration through the tunnel store and waits for the
// keychain's answer.
inline bool saveTunnel(TunnelStore& store, const QString& config, const QString& fileName,
                       const TunnelConfigSummary& summary)
{
    std::optional<bool> saved;
    QObject context;
    store.save(config, fileName, summary, &context, [&saved](bool stored) { saved = stored; });
    TestEventLoop::waitUntil([&saved] { return saved.has_value(); });
    return saved.value_or(false);
}
