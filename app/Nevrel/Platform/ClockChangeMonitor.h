#pragma once

#include "Platform/ClockChangeSource.h"

#include <optional>

class QSocketNotifier;

// Tells when the wall clock is set (by the user, NTP stepping it, a time-zone
// daemon): a timerfd armed far in the future with TFD_TIMER_CANCEL_ON_SET is
// cancelled by the kernel at every such change.
class ClockChangeMonitor : public ClockChangeSource {
    Q_OBJECT
public:
    explicit ClockChangeMonitor(QObject* parent = nullptr);
    ~ClockChangeMonitor() override;

    // False when the kernel offers no such timer; then nothing is reported.
    bool isActive() const { return m_fd >= 0; }
    // Seconds until the armed timer would expire by itself (none when
    // inactive): always far ahead.
    std::optional<double> secondsToExpiry() const;

    // What one read of the timer means.
    enum class Reading {
        clockChanged, // cancelled: the wall clock was set
        expired, // the far expiry passed (the clock ran or was set past it)
        nothing, // no news (a spurious wake-up, an interrupted read)
    };
    static Reading interpret(long bytesRead, int error);
    static constexpr long aheadSeconds = 100L * 365 * 24 * 3600;

private:
    bool arm();
    void onReadable();

    int m_fd = -1;
    QSocketNotifier* m_notifier = nullptr;
};
