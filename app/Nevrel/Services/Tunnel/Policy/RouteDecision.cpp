/*
 * Chooses between the direct route and the tunnel, and says when a probe or a certificate
 * confirmation is needed first. The functions keep no state: callers ask whether a probe is
 * needed, run it, and pass its result to the matching decision. Both decisions end in `byMode`, so
 * the configured console and a candidate follow the same mode rules.
 */
#include "Services/Tunnel/Policy/RouteDecision.h"

namespace {

bool hasPin(const std::optional<QString>& pinned)
{
    return pinned && !pinned->isEmpty();
}

// The route that the mode alone gives once a configuration is stored.
ProtectRoute byMode(TunnelMode mode, bool reachable)
{
    switch (mode) {
    case TunnelMode::automatic:
        return reachable ? ProtectRoute::direct : ProtectRoute::tunnel;
    case TunnelMode::always:
        return ProtectRoute::tunnel;
    case TunnelMode::off:
        return ProtectRoute::direct;
    }
    return ProtectRoute::direct;
}

} // namespace

bool RouteDecision::needsProbe(TunnelMode mode, bool hasTunnel)
{
    return mode == TunnelMode::automatic && hasTunnel;
}

ProtectRoute RouteDecision::decide(TunnelMode mode, bool hasTunnel, DirectReachability direct)
{
    // Without a stored configuration even the mode `always` goes direct.
    if (!hasTunnel) {
        return ProtectRoute::direct;
    }
    // Another device answering counts as not reachable, so automatic mode then takes the tunnel.
    return byMode(mode, direct == DirectReachability::console);
}

bool RouteDecision::needsCandidateProbe(TunnelMode mode, bool hasTunnel, bool isConfiguredHost)
{
    return needsProbe(mode, hasTunnel) && !isConfiguredHost;
}

ProtectRoute RouteDecision::decideCandidate(TunnelMode mode, bool hasTunnel, bool isConfiguredHost,
                                            ProtectRoute current, bool answered)
{
    // Comes before the other rules, so the current route stays even when no configuration is
    // stored.
    if (isConfiguredHost) {
        return current;
    }
    if (!hasTunnel) {
        return ProtectRoute::direct;
    }
    return byMode(mode, answered);
}

bool RouteDecision::requiresConfirmedPin(bool hasTunnel, const std::optional<QString>& pinned)
{
    return hasTunnel && !hasPin(pinned);
}

bool RouteDecision::requiresFingerprintConfirmation(bool hasTunnel, bool isConfiguredHost,
                                                    const std::optional<QString>& pinned, bool confirmed)
{
    if (confirmed) {
        return false;
    }
    if (!hasPin(pinned)) {
        return hasTunnel;
    }
    // With a pin, a new address needs confirmation even without a tunnel.
    return !isConfiguredHost;
}
