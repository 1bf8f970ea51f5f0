#pragma once

#include "Services/Tunnel/Common/ForwardTarget.h"

#include <QString>

#include <optional>
#include <variant>

class TunnelLibrary;

// The library's forward functions with their results turned into a local
// port or a failure carrying the library's text. Call only on the bridge
// queue: the queue's order keeps the library's last error paired with the
// call that failed.
class TunnelBridge {
public:
    TunnelBridge() = delete;

    struct Failure {
        QString message;

        QString errorDescription() const { return message; }
        bool operator==(const Failure&) const = default;
    };
    using PortResult = std::variant<int, Failure>;

    // A TCP forward from a free local port to the target.
    static PortResult addForward(TunnelLibrary& library, const ForwardTarget& target);
    // A UDP forward from a free local port to ip:port.
    static PortResult addUDPForward(TunnelLibrary& library, const QString& ip, int port);
    // Frees the UDP forward on `localPort` for the next local sender.
    static std::optional<Failure> releaseUDPForward(TunnelLibrary& library, int localPort);
};
