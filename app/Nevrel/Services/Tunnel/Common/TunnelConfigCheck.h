#pragma once

#include "Services/Tunnel/Common/TunnelParseResult.h"

#include <QObject>
#include <QString>

#include <functional>

// Has the tunnel library check a configuration text off the main thread.
class TunnelConfigCheck {
public:
    virtual ~TunnelConfigCheck() = default;

    // Answers later on `context`'s thread, and only while `context` exists.
    // Needs no running tunnel and changes no tunnel state.
    virtual void check(const QString& config, QObject* context, std::function<void(TunnelParseResult)> done) = 0;
};
