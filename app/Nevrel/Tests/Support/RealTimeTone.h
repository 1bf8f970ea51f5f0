#pragma once

#include <QString>

#include <atomic>
#include <thread>

// Feeds a 440 Hz tone (48 kHz, mono, 16-bit) into the sound server's pipe
// source the way a microphone delivers: 10 ms pieces at real-time pace.
// While nobody records, the server does not read the pipe; like a
// microphone's hardware buffer the pipe then keeps only the last 20 ms,
// newer pieces are dropped, so a recording starts with fresh sound rather
// than seconds of backlog.
class RealTimeTone {
public:
    RealTimeTone() = default;
    ~RealTimeTone();
    RealTimeTone(const RealTimeTone&) = delete;
    RealTimeTone& operator=(const RealTimeTone&) = delete;

    // Opens the pipe the server made and starts feeding it; false with
    // `error()` when the pipe cannot be opened.
    bool start(const QString& pipePath);
    QString error() const { return m_error; }
    // From the next piece on the tone becomes a loud constant level that
    // the tone itself never reaches (`isMarker`), so a recording shows what
    // was played after this moment; `markedFrames` counts what of it has
    // gone into the pipe so far.
    void mark() { m_marked = true; }
    void unmark() { m_marked = false; }
    qint64 markedFrames() const { return m_markedFrames; }
    // Frames in the pipe that the server has not read yet: what the
    // microphone holds in its own buffer, not yet recorded by the server (at
    // most 20 ms).
    qint64 framesInPipe() const;
    static bool isMarker(float normalizedSample) { return normalizedSample > 0.5f; }

    static constexpr int sampleRate = 48000;

private:
    void run(int pipe);

    std::atomic<bool> m_ending{false};
    std::atomic<bool> m_marked{false};
    std::atomic<qint64> m_markedFrames{0};
    std::atomic<int> m_pipe{-1};
    std::thread m_thread;
    QString m_error;
};
