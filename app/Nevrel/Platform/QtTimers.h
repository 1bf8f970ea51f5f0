#pragma once

#include "Platform/Timers.h"

#include <QHash>
#include <QObject>

class QTimer;

// Precise Qt timers on the given clock (the wall clock by default). Waits
// longer than a Qt timer can hold run in steps of a day.
class QtTimers
    : public QObject
    , public Timers {
    Q_OBJECT
public:
    explicit QtTimers(std::function<Date()> clock = {}, QObject* parent = nullptr);
    ~QtTimers() override;

    Date now() const override;
    TimerId start(double seconds, bool repeats, QObject* context, std::function<void()> work) override;
    void cancel(TimerId id) override;

    // A clock that never jumps with the system time: good for measuring
    // waits, meaningless as a date.
    static Date steadyClock();

    static constexpr double longestStepSeconds = 24.0 * 3600;

private:
    void arm(TimerId id, double seconds, bool repeats, QObject* context, std::function<void()> work);

    std::function<Date()> m_clock;
    QHash<TimerId, QTimer*> m_timers;
    TimerId m_lastId = 0;
};
