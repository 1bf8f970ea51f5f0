#include "Support/SoundOnsets.h"

#include <algorithm>
#include <cmath>

namespace {

// In pieces of 5 ms.
constexpr std::size_t lookBack = 6;
constexpr qint64 quietAfterOnset = 20;
constexpr qint64 longSilence = 20;
constexpr double rise = 1.4;
// Below this a piece is silent: the speaker played nothing.
constexpr double silence = 1;

} // namespace

SoundOnsets::SoundOnsets(int sampleRate, double floor)
    : m_sampleRate(sampleRate)
    , m_floor(floor)
    , m_pieceLength(std::size_t(std::max(1, sampleRate / 200)))
{
}

void SoundOnsets::add(const qint16* samples, std::size_t count)
{
    for (std::size_t i = 0; i < count; ++i) {
        m_sum += double(samples[i]) * double(samples[i]);
        if (++m_inPiece == m_pieceLength)
            endPiece();
    }
}

void SoundOnsets::endPiece()
{
    const double loudness = std::sqrt(m_sum / double(m_pieceLength));
    m_sum = 0;
    m_inPiece = 0;
    // The piece just before is left out.
    const auto before = m_recent.end() - (m_silentPieces == 0 && !m_recent.empty() ? 1 : 0);
    const double loudestBefore = m_recent.begin() == before ? 0 : *std::max_element(m_recent.begin(), before);
    if (loudness > m_floor && loudness >= rise * loudestBefore && m_pieces - m_lastOnset >= quietAfterOnset) {
        m_onsets.append(double(m_pieces) * double(m_pieceLength) / m_sampleRate);
        m_lastOnset = m_pieces;
    }
    if (loudness < silence) {
        if (++m_silentPieces == longSilence)
            m_recent.clear();
    } else {
        m_silentPieces = 0;
        m_recent.push_back(loudness);
        if (m_recent.size() > lookBack + 1)
            m_recent.pop_front();
    }
    ++m_pieces;
}

QList<double> SoundOnsets::find(const std::vector<qint16>& samples, int sampleRate)
{
    SoundOnsets onsets(sampleRate);
    onsets.add(samples.data(), samples.size());
    return onsets.onsets();
}
