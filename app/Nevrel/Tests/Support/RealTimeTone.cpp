#include "Support/RealTimeTone.h"

#include <cerrno>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <numbers>
#include <sys/ioctl.h>
#include <time.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr int pieceFrames = RealTimeTone::sampleRate / 100;
constexpr qint64 pieceNanoseconds = 10'000'000;
// What the pipe may hold while the server does not read it.
constexpr int keptBytes = 2 * pieceFrames * 2;

qint64 monotonicNanoseconds()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return qint64(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

} // namespace

RealTimeTone::~RealTimeTone()
{
    m_ending = true;
    if (m_thread.joinable()) {
        m_thread.join();
    }
}

bool RealTimeTone::start(const QString& pipePath)
{
    // Read and write, so the open neither waits for a reader nor fails
    // while the server has the pipe closed for a moment.
    const int pipe = ::open(pipePath.toLocal8Bit().constData(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (pipe < 0) {
        m_error =
            QStringLiteral("Ton-Pipe %1 nicht offen: %2").arg(pipePath, QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    m_pipe = pipe;
    m_thread = std::thread([this, pipe] { run(pipe); });
    return true;
}

qint64 RealTimeTone::framesInPipe() const
{
    int queued = 0;
    const int pipe = m_pipe;
    if (pipe < 0 || ::ioctl(pipe, FIONREAD, &queued) != 0)
        return 0;
    return queued / 2;
}

void RealTimeTone::run(int pipe)
{
    // One second of the tone: 440 whole periods, so it repeats seamlessly.
    std::vector<qint16> second(sampleRate);
    for (int i = 0; i < sampleRate; ++i) {
        second[size_t(i)] = qint16(8000.0 * std::sin(2 * std::numbers::pi * 440.0 * i / sampleRate));
    }
    const std::vector<qint16> marker(pieceFrames, qint16(24000));
    const qint64 begin = monotonicNanoseconds();
    for (qint64 piece = 0; !m_ending; ++piece) {
        int queued = 0;
        if (::ioctl(pipe, FIONREAD, &queued) == 0 && queued < keptBytes) {
            const size_t offset = size_t(piece * pieceFrames % sampleRate);
            const bool marked = m_marked;
            // A full pipe or a short write only loses sound, as an overrun
            // microphone does.
            const ssize_t written = ::write(pipe, marked ? marker.data() : second.data() + offset, pieceFrames * 2);
            if (marked && written > 0) {
                m_markedFrames += written / 2;
            }
        }
        const qint64 due = begin + (piece + 1) * pieceNanoseconds;
        const timespec until{time_t(due / 1'000'000'000), long(due % 1'000'000'000)};
        while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) == EINTR) { }
    }
    m_pipe = -1;
    ::close(pipe);
}
