#pragma once

#include <QList>
#include <QtGlobal>

#include <cstddef>
#include <deque>
#include <vector>

// Where sounds begin in a recording of a speaker: every sharp rise of its
// loudness, out of silence or over the fading end of a sound before it.
// Loudness is the root mean square of 5 ms pieces; a piece begins a sound
// when it is above `floor` and at least 1.4 times as loud as the loudest
// piece of the 30 ms before the piece just before it (a rise may take two
// pieces), and no sound began in the 100 ms before. So a sound that fades
// counts once, and a second chime 0.2 s after the first is told apart from
// its fading end. A sound server under load may leave holes of silence in
// the recording of a sound (periods it skipped): silent pieces are left out
// of the comparison until the silence lasts 100 ms, so a sound that goes
// on after a hole does not count twice. Fed as the recording comes in.
class SoundOnsets {
public:
    // 16-bit mono samples at `sampleRate`.
    explicit SoundOnsets(int sampleRate, double floor = 1000);

    void add(const qint16* samples, std::size_t count);
    // Seconds from the first sample added.
    const QList<double>& onsets() const { return m_onsets; }

    // The onsets of a whole recording.
    static QList<double> find(const std::vector<qint16>& samples, int sampleRate);

private:
    void endPiece();

    const int m_sampleRate;
    const double m_floor;
    const std::size_t m_pieceLength;
    double m_sum = 0;
    std::size_t m_inPiece = 0;
    qint64 m_pieces = 0;
    qint64 m_lastOnset = -1000;
    qint64 m_silentPieces = 0;
    // The loudness of the last pieces that were not silent, newest last.
    std::deque<double> m_recent;
    QList<double> m_onsets;
};
