/*
 * Derives send times from a running sample count and the clock time of sample 0.
 */
#include "Media/Audio/RealtimePacer.h"

#include <algorithm>

RealtimePacer::RealtimePacer(int sampleRate, double maxLag)
    : m_sampleRate(std::max(1, sampleRate))
    , m_maxLag(maxLag)
{
}

double RealtimePacer::sendTime(qint64 samples, double now)
{
    if (!m_anchor)
        m_anchor = now;
    const double due = *m_anchor + double(m_scheduledSamples) / m_sampleRate;
    double result = due;
    if (now - m_maxLag > due) {
        // Shifts the anchor so that this packet is due now and later ones follow at playback
        // speed.
        m_anchor = now - double(m_scheduledSamples) / m_sampleRate;
        result = now;
    }
    m_scheduledSamples += samples;
    return std::max(result, now);
}
