#include "Services/Popup/QtPopupTimers.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QTimer>

#include <cmath>

namespace {

class TimerHandle : public PopupTimers::Handle {
public:
    TimerHandle(double seconds, bool repeats, std::function<void()> fire)
        : m_timer(new QTimer)
    {
        m_timer->setTimerType(Qt::PreciseTimer);
        m_timer->setSingleShot(!repeats);
        m_timer->setInterval(int(std::lround(std::max(0.0, seconds) * 1000.0)));
        QObject::connect(m_timer, &QTimer::timeout, m_timer, [fire = std::move(fire)] {
            // A copy: the handler may drop this very timer.
            const auto run = fire;
            run();
        });
        m_timer->start();
    }
    // The timer may be firing right now; it goes later.
    ~TimerHandle() override
    {
        if (QTimer* timer = m_timer.data()) {
            timer->stop();
            timer->disconnect();
            timer->deleteLater();
        }
    }

private:
    QPointer<QTimer> m_timer;
};

} // namespace

std::unique_ptr<PopupTimers::Handle> QtPopupTimers::start(double seconds, bool repeats, std::function<void()> fire)
{
    return std::make_unique<TimerHandle>(seconds, repeats, std::move(fire));
}

Date QtPopupTimers::steadyClock()
{
    static const QElapsedTimer origin = [] {
        QElapsedTimer started;
        started.start();
        return started;
    }();
    return Date::fromSecondsSinceReference(double(origin.nsecsElapsed()) / 1e9);
}
