#include "Platform/ClockChangeMonitor.h"

#include <QDebug>
#include <QSocketNotifier>

#include <cerrno>
#include <cstdint>
#include <sys/timerfd.h>
#include <unistd.h>

ClockChangeMonitor::ClockChangeMonitor(QObject* parent) : QObject(parent)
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
    // An absolute expiry far away: it never fires by itself, only the
    // cancellation on a clock change wakes us.
    itimerspec spec{};
    spec.it_value.tv_sec = 0x7fffffff;
    return ::timerfd_settime(m_fd, TFD_TIMER_ABSTIME | TFD_TIMER_CANCEL_ON_SET, &spec, nullptr) == 0;
}

void ClockChangeMonitor::onReadable()
{
    std::uint64_t expirations = 0;
    const ssize_t n = ::read(m_fd, &expirations, sizeof expirations);
    if (n < 0 && errno == ECANCELED) {
        arm();
        emit clockChanged();
        return;
    }
    arm();
}
