#pragma once

#include "AppCore/Date.h"

#include <QString>

#include <optional>

// When to have the tunnel library look the peer's endpoint name up again:
// only after the handshakes stalled for `stallAfter` seconds, then again
// after growing pauses (`firstRetry`, doubled each time, at most
// `maxRetry`). A handshake ends the stall.
class EndpointReresolve {
public:
    EndpointReresolve(Date since, double stallAfter, double firstRetry, double maxRetry);

    // True when a re-resolution is to start now; updates the pause.
    bool shouldReresolve(std::optional<Date> lastHandshake, Date now);
    // Counts a stall from `now` on again, from the first pause.
    void reset(Date at);

    // Whether the host part of an endpoint ("host:port") is a name rather
    // than an IP address literal.
    static bool isHostName(const QString& endpoint);

    double stallAfter() const { return m_stallAfter; }
    double firstRetry() const { return m_firstRetry; }
    double maxRetry() const { return m_maxRetry; }
    Date since() const { return m_since; }
    double interval() const { return m_interval; }

private:
    double m_stallAfter;
    double m_firstRetry;
    double m_maxRetry;
    Date m_since;
    std::optional<Date> m_nextAt;
    double m_interval;
};
