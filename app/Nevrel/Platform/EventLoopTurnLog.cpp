/*
 * Measures how late a repeating timer fires and appends a line to a file when the lateness, less
 * the wait for a processor, passes a limit. The constructor opens the file and takes the first
 * readings; each tick compares new readings with the stored ones and then replaces them.
 */
#include "Platform/EventLoopTurnLog.h"

#include <QTimer>

#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>

namespace {

// How often the loop is asked to turn, and the delay written down.
constexpr int tickMs = 20;
constexpr double reportedMs = 100;

double monotonicMs()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return double(now.tv_sec) * 1000 + double(now.tv_nsec) / 1e6;
}

// The time this thread has waited for a processor so far (the kernel's
// count; 0 where it keeps none).
double waitedMs()
{
    // Counts the calling thread alone, so readings are comparable only when taken on the same
    // thread.
    std::FILE* stat = std::fopen("/proc/thread-self/schedstat", "re");
    if (stat == nullptr)
        return 0;
    unsigned long long running = 0;
    unsigned long long waiting = 0;
    const int read = std::fscanf(stat, "%llu %llu", &running, &waiting);
    std::fclose(stat);
    return read == 2 ? double(waiting) / 1e6 : 0;
}

} // namespace

std::optional<QString> EventLoopTurnLog::requestedPath()
{
    const QString path = qEnvironmentVariable("NEVREL_LOOP_TURNS");
    return path.isEmpty() ? std::nullopt : std::optional<QString>(path);
}

EventLoopTurnLog::EventLoopTurnLog(const QString& path, QObject* parent)
    : QObject(parent)
    , m_timer(new QTimer(this))
{
    m_file = ::open(path.toLocal8Bit().constData(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    // Without a file the timer is never started, and the object stays idle.
    if (m_file < 0)
        return;
    m_lastMs = monotonicMs();
    m_lastWaitedMs = waitedMs();
    m_timer->setTimerType(Qt::PreciseTimer);
    m_timer->setInterval(tickMs);
    connect(m_timer, &QTimer::timeout, this, &EventLoopTurnLog::tick);
    m_timer->start();
}

EventLoopTurnLog::~EventLoopTurnLog()
{
    if (m_file >= 0)
        ::close(m_file);
}

void EventLoopTurnLog::tick()
{
    const double now = monotonicMs();
    const double waited = waitedMs();
    const double waitedSince = waited - m_lastWaitedMs;
    // With the last tick at 1000, now 1250 and 50 ms of waiting, held is 250 - 20 - 50 = 180,
    // above 100, so a line is written.
    const double held = now - m_lastMs - tickMs - waitedSince;
    if (held > reportedMs) {
        char line[128];
        const int length = std::snprintf(line, sizeof line, "%.1f %.1f %.1f %.1f\n", m_lastMs, now, held, waitedSince);
        if (length > 0 && ::write(m_file, line, size_t(length)) < 0)
            m_timer->stop();
    }
    // Renewed on quiet ticks too, so a delay is measured from the tick just before it.
    m_lastMs = now;
    m_lastWaitedMs = waited;
}
