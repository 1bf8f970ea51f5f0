#pragma once

#include <QObject>

class QSocketNotifier;

// Tells when the wall clock is set (by the user, NTP stepping it, a time-zone
// daemon): a timerfd armed far in the future with TFD_TIMER_CANCEL_ON_SET is
// cancelled by the kernel at every such change.
class ClockChangeMonitor : public QObject {
    Q_OBJECT
public:
    explicit ClockChangeMonitor(QObject* parent = nullptr);
    ~ClockChangeMonitor() override;

    // False when the kernel offers no such timer; then nothing is reported.
    bool isActive() const { return m_fd >= 0; }

signals:
    void clockChanged();

private:
    bool arm();
    void onReadable();

    int m_fd = -1;
    QSocketNotifier* m_notifier = nullptr;
};
