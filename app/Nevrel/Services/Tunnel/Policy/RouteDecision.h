#pragma once

#include "Services/Tunnel/Common/ProtectRoute.h"
#include "Services/Tunnel/Common/TunnelMode.h"
#include "Services/Tunnel/Policy/DirectReachability.h"

#include <QString>

#include <optional>

// The decision tables behind the route. `hasTunnel` means a tunnel
// configuration is stored; an empty pin counts as no pin.
class RouteDecision {
public:
    RouteDecision() = delete;

    // Whether the configured console must be probed directly first.
    static bool needsProbe(TunnelMode mode, bool hasTunnel);
    static ProtectRoute decide(TunnelMode mode, bool hasTunnel, DirectReachability direct);

    // The same for an address the user is entering. A candidate that
    // answers at all counts as reachable; the configured console keeps the
    // current route.
    static bool needsCandidateProbe(TunnelMode mode, bool hasTunnel, bool isConfiguredHost);
    static ProtectRoute decideCandidate(TunnelMode mode, bool hasTunnel, bool isConfiguredHost, ProtectRoute current,
                                        bool answered);

    // With a tunnel configuration the console is only used once its
    // certificate is pinned.
    static bool requiresConfirmedPin(bool hasTunnel, const std::optional<QString>& pinned);
    // Whether the user must confirm the certificate of an address before it
    // is accepted; `confirmed`: a fingerprint was confirmed for exactly it.
    static bool requiresFingerprintConfirmation(bool hasTunnel, bool isConfiguredHost,
                                                const std::optional<QString>& pinned, bool confirmed);
};
