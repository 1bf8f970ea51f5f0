/*
 * Keeps a stall clock and a growing pause to decide when another lookup of the endpoint is due,
 * and tells host names from address literals by their text alone, without any lookup.
 */
#include "Services/Tunnel/Controller/EndpointReresolve.h"

#include <algorithm>

EndpointReresolve::EndpointReresolve(Date since, double stallAfter, double firstRetry, double maxRetry)
    : m_stallAfter(stallAfter)
    , m_firstRetry(firstRetry)
    , m_maxRetry(maxRetry)
    , m_since(since)
    , m_interval(firstRetry)
{
}

bool EndpointReresolve::shouldReresolve(std::optional<Date> lastHandshake, Date now)
{
    // The later of the two dates counts, so a handshake from before a reset cannot make the stall
    // look old at once.
    const Date reference = lastHandshake ? std::max(m_since, *lastHandshake) : m_since;
    const double elapsed = now.secondsSince(reference);
    if (elapsed < m_stallAfter) {
        m_nextAt.reset();
        m_interval = m_firstRetry;
        return false;
    }
    if (m_nextAt && now < *m_nextAt) {
        return false;
    }
    // With 180, 60 and 600 the first true comes after a stall of 180 s, the next ones after pauses
    // of 60, 120, 240, 480 and then 600 s each.
    m_nextAt = now.addingSeconds(m_interval);
    m_interval = std::min(m_maxRetry, m_interval * 2);
    return true;
}

void EndpointReresolve::reset(Date at)
{
    m_since = at;
    m_nextAt.reset();
    m_interval = m_firstRetry;
}

bool EndpointReresolve::isHostName(const QString& endpoint)
{
    qsizetype begin = 0;
    qsizetype end = endpoint.size();
    const auto blank = [](QChar c) { return c == u' ' || c == u'\t'; };
    while (begin < end && blank(endpoint[begin])) {
        ++begin;
    }
    while (end > begin && blank(endpoint[end - 1])) {
        --end;
    }
    const QStringView text = QStringView(endpoint).mid(begin, end - begin);
    if (text.startsWith(u'[')) {
        return false;
    }
    // The last colon separates the port. A colon left in the host marks an IPv6 literal without
    // brackets: "fe80::1:51820" leaves "fe80::1".
    const qsizetype colon = text.lastIndexOf(u':');
    const QStringView host = colon >= 0 ? text.left(colon) : text;
    if (host.isEmpty() || host.contains(u':')) {
        return false;
    }
    const QList<QStringView> parts = host.split(u'.');
    if (parts.size() != 4) {
        return true;
    }
    for (const QStringView part : parts) {
        if (part.isEmpty() || part.size() > 3) {
            return true;
        }
        int value = 0;
        for (const QChar c : part) {
            if (c < u'0' || c > u'9') {
                return true;
            }
            value = value * 10 + (c.unicode() - u'0');
        }
        if (value > 255) {
            return true;
        }
    }
    return false;
}
