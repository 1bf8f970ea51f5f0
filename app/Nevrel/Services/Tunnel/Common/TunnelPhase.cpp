#include "Services/Tunnel/Common/TunnelPhase.h"

TunnelPhase TunnelPhase::from(TunnelMode mode, ProtectRoute route, const TunnelRunState& state)
{
    if (mode == TunnelMode::off) {
        return off();
    }
    if (state.kind == TunnelRunState::Kind::failed) {
        return failed(state.message);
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
