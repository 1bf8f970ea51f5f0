#include "Services/Popup/MiniatureSlide.h"

const SlideGeometry& MiniatureSlide::prepare(const QRectF& window, PopupAnchor::Horizontal side,
                                             const QRectF& screenFrame)
{
    const QRectF base = m_geometry ? m_geometry->base : window;
    m_geometry = SlideGeometry::make(base, side, screenFrame);
    ++m_token;
    return *m_geometry;
}

QRectF MiniatureSlide::cardRect(bool outside) const
{
    if (!m_geometry)
        return {};
    const SlideGeometry& slide = *m_geometry;
    return {outside ? slide.outside.x() : slide.home.x(), slide.home.y(), slide.base.width(), slide.base.height()};
}

QPointF MiniatureSlide::target(bool in) const
{
    if (!m_geometry)
        return {};
    return in ? m_geometry->home : m_geometry->outside;
}

std::optional<QRectF> MiniatureSlide::settle()
{
    if (!m_geometry)
        return std::nullopt;
    const QRectF base = m_geometry->base;
    m_geometry.reset();
    return base;
}
