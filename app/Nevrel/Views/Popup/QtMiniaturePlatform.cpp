#include "Views/Popup/QtMiniaturePlatform.h"

#include "Platform/ScreenGeometry.h"
#include "Views/Popup/PopupIndicatorPanel.h"
#include "Views/Popup/PopupMiniatureWindow.h"

#include <QCursor>

QtMiniaturePlatform::QtMiniaturePlatform(Timers& timers, std::function<bool()> reduceMotion)
    : m_reduceMotion(std::move(reduceMotion))
    , m_timers(timers)
{
}

MiniatureStackPresenter::Platform QtMiniaturePlatform::platform()
{
    MiniatureStackPresenter::Platform platform;
    platform.clock = [] { return Date::now(); };
    platform.pointer = [] {
        return ScreenGeometry::fromQt(QPointF(QCursor::pos()), PopupMiniatureWindow::mainScreen());
    };
    platform.reduceMotion = m_reduceMotion;
    platform.animator = &m_animator;
    platform.timers = &m_timers;
    platform.makeIndicator = [](PopupAnchor::Horizontal side) { return PopupIndicatorPanel::make(side); };
    return platform;
}
