#pragma once

#include "AppCore/Date.h"

#include <optional>

// Watches the count of bytes received through the tunnel: a count that
// stands still for `stallAfter` seconds means the tunnel went down, the
// first change after that that it recovered.
class TunnelLiveness {
public:
    enum class Event { none, wentDown, recovered };

    explicit TunnelLiveness(double stallAfter)
        : m_stallAfter(stallAfter)
    {
    }

    Event observe(qint64 rxBytes, Date at);

    bool isDown() const { return m_isDown; }
    double stallAfter() const { return m_stallAfter; }

private:
    double m_stallAfter;
    bool m_isDown = false;
    std::optional<qint64> m_lastRx;
    std::optional<Date> m_lastChange;
};
