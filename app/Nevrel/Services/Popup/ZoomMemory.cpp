#include "Services/Popup/ZoomMemory.h"

ZoomMemory::ZoomMemory(Timers& timers, std::function<Zoom()> current, Save save)
    : m_timers(timers)
    , m_current(std::move(current))
    , m_save(std::move(save))
{
}

ZoomMemory::~ZoomMemory() = default;

void ZoomMemory::changed()
{
    m_pending = m_timers.hold(settleSeconds, false, [this] {
        m_pending.reset();
        save();
    });
}

void ZoomMemory::cancel()
{
    m_pending.reset();
}

void ZoomMemory::save()
{
    const Zoom zoom = m_current();
    double factor = 1.0;
    if (referenceWidth && *referenceWidth > 0 && zoom.width > 0)
        factor = *referenceWidth / zoom.width;
    m_save(zoom.scale, zoom.pan * factor);
}

double ZoomMemory::restoreFactor(double width) const
{
    if (!referenceWidth)
        return 1.0;
    return *referenceWidth > 0 && width > 0 ? width / *referenceWidth : 1.0;
}
