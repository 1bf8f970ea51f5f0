#pragma once

#include "Services/Tunnel/Common/ProtectRoute.h"

#include <optional>

// Makes a route switch wait for `required` consecutive evaluations that
// all decide the same new route. The candidate is none exactly when the
// count is 0.
class RouteHysteresis {
public:
    // Values below 1 count as 1.
    explicit RouteHysteresis(int required);

    // Feeds a freshly decided route against the route in force; returns the
    // route to switch to once enough evaluations agreed, else nothing.
    std::optional<ProtectRoute> feed(ProtectRoute route, ProtectRoute current);
    void reset();

    int required() const { return m_required; }
    std::optional<ProtectRoute> candidate() const { return m_candidate; }
    int count() const { return m_count; }

private:
    int m_required;
    std::optional<ProtectRoute> m_candidate;
    int m_count = 0;
};
