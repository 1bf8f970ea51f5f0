#pragma once

#include "Services/Tunnel/Common/ProtectRoute.h"
#include "Services/Tunnel/Common/TunnelMode.h"
#include "Services/Tunnel/Common/TunnelRunState.h"

#include <QString>

#include <optional>

// The state of the tunnel as the tunnel settings page shows it, from the
// user's mode, the route in force and the run state, and the router's
// reason while the tunnel it wanted does not carry the console. `message`
// is set for failed only.
struct TunnelPhase {
    enum class Kind { off, home, connecting, connected, down, failed };
    Kind kind = Kind::off;
    QString message;

    static TunnelPhase off() { return {Kind::off, {}}; }
    static TunnelPhase home() { return {Kind::home, {}}; }
    static TunnelPhase connecting() { return {Kind::connecting, {}}; }
    static TunnelPhase connected() { return {Kind::connected, {}}; }
    static TunnelPhase down() { return {Kind::down, {}}; }
    static TunnelPhase failed(QString message) { return {Kind::failed, std::move(message)}; }

    static TunnelPhase from(TunnelMode mode, ProtectRoute route, const TunnelRunState& state,
                            const std::optional<QString>& tunnelFailure = std::nullopt);

    bool operator==(const TunnelPhase&) const = default;
};
