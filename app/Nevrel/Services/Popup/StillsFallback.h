#pragma once

#include "Platform/Timers.h"

#include <QImage>
#include <QObject>

#include <functional>
#include <memory>
#include <optional>

// Still pictures in place of a live picture that cannot be shown: while it
// runs it asks its source for a still at once and then every second, one
// request at a time, and hands on each usable picture that comes while it
// still runs. Main thread only.
class StillsFallback : public QObject {
    Q_OBJECT

public:
    // An asynchronous source of still pictures: calls `done` once, later,
    // with a picture or none, and not at all once `context` is gone.
    using Source = std::function<void(QObject* context, std::function<void(std::optional<QImage>)> done)>;

    static constexpr double intervalSeconds = 1.0;

    // `timers` must outlive it.
    StillsFallback(Timers& timers, std::function<void(const QImage&)> onStill, QObject* parent = nullptr);
    ~StillsFallback() override;

    // Starts asking `source`; nothing without a source or while it runs.
    void start(Source source);
    // A picture asked for before comes to nothing.
    void stop();
    bool isRunning() const { return bool(m_timer); }
    // Its turns so far (at the start and each second), those that asked
    // nothing because a still was on its way included.
    int turns() const { return m_turns; }

private:
    void fetch();
    void arrived(std::optional<QImage> image);

    Timers& m_timers;
    std::function<void(const QImage&)> m_onStill;
    Source m_source;
    TimerHandle m_timer;
    bool m_inFlight = false;
    int m_turns = 0;
};
