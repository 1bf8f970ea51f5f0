#include "ScreenInput.h"

#include "RunningShell.h"
#include "TestEventLoop.h"
#include "Views/Kit/DisclosureButton.h"
#include "Views/Settings/Cameras/CameraDetailPage.h"
#include "Views/Settings/SettingsWindow.h"
#include "XTestKeyboard.h"

#include <QAbstractAnimation>
#include <QCoreApplication>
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
    // A person clicks where the control stands once its window has come to
    // rest. A layout still queued (a page that grows or shrinks after the
    // last choice) or an animation still running would move the control
    // between the reading of its place and the X server's click, which then
    // meets its neighbour or nothing: the place is read until it holds over
    // a few turns of the loop with nothing moving.
    QPoint onScreen = widget.mapToGlobal(at);
    int steady = 0;
    TestEventLoop::waitUntil(
        [&] {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
            const QPoint now = widget.mapToGlobal(at);
            const QList<QAbstractAnimation*> animations = widget.window()->findChildren<QAbstractAnimation*>();
            const bool moving =
                std::any_of(animations.cbegin(), animations.cend(), [](const QAbstractAnimation* animation) {
                    return animation->state() == QAbstractAnimation::Running;
                });
            steady = now == onScreen && !moving ? steady + 1 : 0;
            onScreen = now;
            if (steady < 3) {
                TestEventLoop::spin(20);
            }
            return steady >= 3;
        },
        3000);
    person.moveTo(onScreen.x(), onScreen.y());
    person.click();
}

} // namespace ScreenInput
