#pragma once

#include "Services/Tunnel/Common/TunnelConfigSummary.h"

#include <QString>

#include <optional>

// The warning after an import when the configured console lies outside
// the addresses the configuration sends through the tunnel.
class TunnelImportCheck {
public:
    TunnelImportCheck() = delete;

    // Nothing when no console is set up, when its host is a name (it cannot
    // be judged) or when the allowed prefixes cover it.
    static std::optional<QString> warning(const QString& consoleHost, const TunnelConfigSummary& summary);
};
