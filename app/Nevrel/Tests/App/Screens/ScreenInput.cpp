#include "ScreenInput.h"

#include "RunningShell.h"
#include "TestEventLoop.h"
#include "Views/Kit/DisclosureButton.h"
#include "Views/Settings/Cameras/CameraDetailPage.h"
#include "Views/Settings/SettingsWindow.h"
#include "XTestKeyboard.h"

#include <QAbstractAnimation>
#include <QScrollArea>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>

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
    // The page may move on its own meanwhile (a section that opened scrolls
    // its heading up): scrolled again until the control stays in sight.
    return TestEventLoop::waitUntil([&page, &control] {
        page.ensureWidgetVisible(&control);
        return control.visibleRegion() == QRegion(control.rect());
    });
}

SettingsWindow* openSettings(RunningShell& running)
{
    running.chooseMenuEntry(QStringLiteral("Einstellungen…"));
    SettingsWindow* window = shown<SettingsWindow>();
    if (window == nullptr || !activate(*window)) {
        ADD_FAILURE() << "no settings window";
        return nullptr;
    }
    return window;
}

bool openAdvanced(XTestKeyboard& person, CameraDetailPage& page)
{
    // The page may still move when the console's answer (or its failure)
    // arrives: a click that met the moving page is made again, as a person
    // would.
    for (int attempt = 0; attempt < 3 && page.advanced() == nullptr; ++attempt) {
        if (!scrollIntoSight(page, *page.parts().advancedButton)) {
            return false;
        }
        click(person, *page.parts().advancedButton);
        TestEventLoop::waitUntil([&page] { return page.advanced() != nullptr; }, 3000);
    }
    // The page eases its heading up: done once it stands still.
    return page.advanced() != nullptr && TestEventLoop::waitUntil([&page] {
               const QList<QAbstractAnimation*> moving = page.findChildren<QAbstractAnimation*>();
               return std::none_of(moving.cbegin(), moving.cend(), [](const QAbstractAnimation* animation) {
                   return animation->state() == QAbstractAnimation::Running;
               });
           });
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
