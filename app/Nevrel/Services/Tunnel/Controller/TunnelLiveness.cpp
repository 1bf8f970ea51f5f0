/*
 * Compares each byte count with the last one and reports a change of state once, at the sample
 * where it shows.
 */
#include "Services/Tunnel/Controller/TunnelLiveness.h"

TunnelLiveness::Event TunnelLiveness::observe(qint64 rxBytes, Date at)
{
    // The first sample is just the baseline, so a stall is timed from it.
    if (!m_lastRx || !m_lastChange) {
        m_lastRx = rxBytes;
        m_lastChange = at;
        return Event::none;
    }
    if (rxBytes != *m_lastRx) {
        m_lastRx = rxBytes;
        m_lastChange = at;
        if (m_isDown) {
            m_isDown = false;
            return Event::recovered;
        }
        return Event::none;
    }
    if (m_isDown) {
        return Event::none;
    }
    if (at.secondsSince(*m_lastChange) >= m_stallAfter) {
        m_isDown = true;
        return Event::wentDown;
    }
    return Event::none;
}
