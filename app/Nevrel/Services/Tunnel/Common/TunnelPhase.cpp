#include "Services/Tunnel/Common/TunnelPhase.h"

TunnelPhase TunnelPhase::from(TunnelMode mode, ProtectRoute route, const TunnelRunState& state,
                              const std::optional<QString>& tunnelFailure)
{
    if (mode == TunnelMode::off) {
        return off();
    }
    if (state.kind == TunnelRunState::Kind::failed) {
        return failed(state.message);
    }
    // The route is direct because the tunnel failed, also while it is being
    // started again: that is no home ready for the tunnel.
    if (tunnelFailure && state.kind != TunnelRunState::Kind::up) {
        return failed(*tunnelFailure);
    }
    if (route == ProtectRoute::direct) {
        return home();
    }
    switch (state.kind) {
    case TunnelRunState::Kind::stopped:
    case TunnelRunState::Kind::starting:
        return connecting();
    case TunnelRunState::Kind::up:
        return connected();
    case TunnelRunState::Kind::down:
    case TunnelRunState::Kind::failed:
        break;
    }
    return down();
}
