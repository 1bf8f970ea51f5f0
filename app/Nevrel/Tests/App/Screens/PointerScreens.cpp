#include "PointerScreens.h"

#include "ScreenGrab.h"
#include "TestEventLoop.h"

#include <QCursor>
#include <QRegion>
#include <QWidget>

void PointerScreens::SetUp()
{
    ScreenGrab::ensureApplication();
    ASSERT_TRUE(ScreenGrab::onX11());
    ASSERT_TRUE(input.connected());
    if (underWindowManager()) {
        ASSERT_TRUE(manager.start()) << "openbox did not take the screen";
    }
}

bool PointerScreens::moveTo(QPoint at)
{
    input.moveTo(at.x(), at.y());
    return TestEventLoop::waitUntil([&] { return QCursor::pos() == at; });
}

bool PointerScreens::inReach(QWidget& widget)
{
    return widget.isVisible() && widget.visibleRegion() == QRegion(widget.rect());
}

QPoint PointerScreens::onScreen(const QWidget& widget, QPoint local)
{
    const QWidget* window = widget.window();
    return window->geometry().topLeft() + widget.mapTo(window, local);
}

bool PointerScreens::clickOn(QWidget& widget)
{
    if (!inReach(widget) || !moveTo(onScreen(widget, widget.rect().center())))
        return false;
    input.click();
    return true;
}
