#pragma once

#include <QtGlobal>

#include <optional>

// Decides when each datagram of a stream leaves: audio produced faster than
// real time goes out at playback speed, audio that arrives late goes out at
// once, and a schedule more than `maxLag` behind the clock restarts at the
// current time instead of sending its backlog in a burst.
class RealtimePacer {
public:
    // Rates of 0 or less count as 1 sample per second.
    RealtimePacer(int sampleRate, double maxLag);

    // When to send the packet carrying the next `samples` samples; `now` in
    // seconds on a monotonic clock. Never earlier than `now`.
    double sendTime(qint64 samples, double now);

    double sampleRate() const { return m_sampleRate; }
    double maxLag() const { return m_maxLag; }
    qint64 scheduledSamples() const { return m_scheduledSamples; }
    // Clock time of sample 0; nothing before the first packet.
    std::optional<double> anchor() const { return m_anchor; }

private:
    double m_sampleRate;
    double m_maxLag;
    qint64 m_scheduledSamples = 0;
    std::optional<double> m_anchor;
};
