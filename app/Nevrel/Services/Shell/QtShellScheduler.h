#pragma once

#include "Services/Shell/ShellScheduler.h"

#include <QHash>
#include <QObject>

class QTimer;

// Qt timers on the given clock (the wall clock by default). Waits longer
// than a Qt timer can hold run in steps of a day.
class QtShellScheduler
    : public QObject
    , public ShellScheduler {
    Q_OBJECT
public:
    explicit QtShellScheduler(std::function<Date()> clock = {}, QObject* parent = nullptr);
    ~QtShellScheduler() override;

    Date now() const override;
    TimerId after(double seconds, QObject* context, std::function<void()> work) override;
    void cancel(TimerId id) override;

    static constexpr double longestStepSeconds = 24.0 * 3600;

private:
    void arm(TimerId id, double seconds, QObject* context, std::function<void()> work);

    std::function<Date()> m_clock;
    QHash<TimerId, QTimer*> m_timers;
    TimerId m_lastId = 0;
};
