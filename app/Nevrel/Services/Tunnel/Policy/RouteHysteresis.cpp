/*
 * Counts agreeing evaluations in a row before a new route is let through.
 */
#include "Services/Tunnel/Policy/RouteHysteresis.h"

RouteHysteresis::RouteHysteresis(int required)
    : m_required(required >= 2 ? required : 1)
{
}

std::optional<ProtectRoute> RouteHysteresis::feed(ProtectRoute route, ProtectRoute current)
{
    if (route == current) {
        reset();
        return std::nullopt;
    }
    // An empty candidate differs from any route, so the first deviating evaluation starts the
    // count at 1.
    if (m_candidate != route) {
        m_candidate = route;
        m_count = 1;
    } else {
        ++m_count;
    }
    if (m_count >= m_required) {
        reset();
        return route;
    }
    return std::nullopt;
}

void RouteHysteresis::reset()
{
    m_candidate.reset();
    m_count = 0;
}
