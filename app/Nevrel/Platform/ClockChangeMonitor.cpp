#include "Platform/ClockChangeMonitor.h"

#include <QDebug>
#include <QSocketNotifier>

#include <cerrno>
#include <cstdint>
#include <sys/timerfd.h>
#include <time.h>
#include <unistd.h>

ClockChangeMonitor::ClockChangeMonitor(QObject* parent)
    : ClockChangeSource(parent)
{
    m_fd = ::timerfd_create(CLOCK_REALTIME, TFD_NONBLOCK | TFD_CLOEXEC);
    if (m_fd < 0 || !arm()) {
        qWarning().noquote() << QStringLiteral("Uhrzeitwechsel können nicht beobachtet werden");
        if (m_fd >= 0) {
            ::close(m_fd);
            m_fd = -1;
        }
        return;
    }
    m_notifier = new QSocketNotifier(m_fd, QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &ClockChangeMonitor::onReadable);
}

ClockChangeMonitor::~ClockChangeMonitor()
{
    if (m_fd >= 0) {
        ::close(m_fd);
    }
}

bool ClockChangeMonitor::arm()
{
    // An absolute expiry a century from now: it never fires by itself, only
    // the cancellation on a clock change wakes us. (Measured from now, not
    // a fixed date, which the clock would one day pass and then fire at
    // every re-arm.)
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    itimerspec spec{};
    spec.it_value.tv_sec = now.tv_sec + aheadSeconds;
    return ::timerfd_settime(m_fd, TFD_TIMER_ABSTIME | TFD_TIMER_CANCEL_ON_SET, &spec, nullptr) == 0;
}

std::optional<double> ClockChangeMonitor::secondsToExpiry() const
{
    itimerspec spec{};
    if (m_fd < 0 || ::timerfd_gettime(m_fd, &spec) != 0) {
        return std::nullopt;
    }
    return double(spec.it_value.tv_sec) + double(spec.it_value.tv_nsec) / 1e9;
}

ClockChangeMonitor::Reading ClockChangeMonitor::interpret(long bytesRead, int error)
{
    if (bytesRead == long(sizeof(std::uint64_t))) {
        return Reading::expired;
    }
    if (bytesRead < 0 && error == ECANCELED) {
        return Reading::clockChanged;
    }
    return Reading::nothing;
}

void ClockChangeMonitor::onReadable()
{
    std::uint64_t expirations = 0;
    const ssize_t n = ::read(m_fd, &expirations, sizeof expirations);
    const Reading reading = interpret(long(n), n < 0 ? errno : 0);
    // A cancelled timer stays cancelled until it is armed again, and an
    // expired one would not fire again: either way it is armed anew.
    if (reading != Reading::nothing) {
        arm();
    }
    if (reading == Reading::clockChanged) {
        emit clockChanged();
    }
}
