#include "Services/Popup/StillsFallback.h"

#include <QPointer>

StillsFallback::StillsFallback(Timers& timers, std::function<void(const QImage&)> onStill, QObject* parent)
    : QObject(parent)
    , m_timers(timers)
    , m_onStill(std::move(onStill))
{
}

StillsFallback::~StillsFallback() = default;

void StillsFallback::start(Source source)
{
    if (!source || isRunning())
        return;
    m_source = std::move(source);
    m_timer = m_timers.hold(intervalSeconds, true, [this] { fetch(); });
    fetch();
}

void StillsFallback::stop()
{
    m_timer.reset();
}

void StillsFallback::fetch()
{
    ++m_turns;
    if (m_inFlight)
        return;
    m_inFlight = true;
    // The source answers only while this object exists; the guard keeps
    // a source that answers late all the same from reaching a gone one.
    m_source(this, [self = QPointer<StillsFallback>(this)](std::optional<QImage> image) {
        if (StillsFallback* stills = self.data())
            stills->arrived(std::move(image));
    });
}

void StillsFallback::arrived(std::optional<QImage> image)
{
    m_inFlight = false;
    if (!isRunning() || !image || image->isNull())
        return;
    m_onStill(*image);
}
