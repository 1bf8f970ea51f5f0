#pragma once

#include "Services/Tunnel/Common/ForwardTarget.h"

#include <QString>

#include <optional>

// How console-bound addresses meet local forwards: the forward targets of
// the console API and of a camera stream, the loopback address of a
// forward, and an address rewritten to point at one.
class ForwardURL {
public:
    ForwardURL() = delete;

    // The console's API server for the address the user configured; port
    // 443 unless one was typed.
    static std::optional<ForwardTarget> apiTarget(const QString& consoleHost);
    // The server of an "rtsp" address (any letter case); port 554 unless
    // given. "rtsps" and other schemes give nothing.
    static std::optional<ForwardTarget> streamTarget(const QString& url);
    // "127.0.0.1:" and the port.
    static QString localHost(int port);
    // The address with host 127.0.0.1 and the local port; scheme, user and
    // password, path, query and fragment stay as they were. Nothing for a
    // text that is no valid address or has no host.
    static std::optional<QString> rewrite(const QString& url, int localPort);
};
