#pragma once

#include "Services/Relay/WebSocketClient.h"

#include <QString>

#include <optional>

// A relay client's environment without a server: the client stays idle, so
// a test can hand the shell a real relay that never connects.
inline WebSocketClient::Environment idleRelay()
{
    WebSocketClient::Environment environment;
    environment.installationId = [] { return QStringLiteral("0123456789abcdef0123456789abcdef"); };
    environment.serverURL = [] { return QString(); };
    environment.token = [] { return std::optional<QString>(); };
    environment.clockMs = [] { return qint64(0); };
    environment.wallClockMs = [] { return qint64(0); };
    return environment;
}
