#include "ScreenInput.h"

#include "TestEventLoop.h"
#include "XTestKeyboard.h"

#include <QScrollArea>
#include <QTest>

namespace ScreenInput {

bool activate(QWidget& window)
{
    if (!QTest::qWaitForWindowExposed(&window)) {
        return false;
    }
    window.raise();
    window.activateWindow();
    return TestEventLoop::waitUntil([&window] { return window.isActiveWindow(); });
}

bool scrollIntoSight(QScrollArea& page, QWidget& control)
{
    page.ensureWidgetVisible(&control);
    return TestEventLoop::waitUntil([&control] { return control.visibleRegion() == QRegion(control.rect()); });
}

void click(XTestKeyboard& person, const QWidget& widget)
{
    click(person, widget, widget.rect().center());
}

void click(XTestKeyboard& person, const QWidget& widget, QPoint at)
{
    const QPoint onScreen = widget.mapToGlobal(at);
    person.moveTo(onScreen.x(), onScreen.y());
    person.click();
}

} // namespace ScreenInput
