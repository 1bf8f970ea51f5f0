// Popups of the running application on a private X server, with the
// pointer moved through the server as a mouse moves it.
#include "RunningShell.h"

#include "Models/TriggerEvent.h"
#include "Models/WebhookMapping.h"
#include "Services/Settings/SettingsStore.h"
#include "Views/Popup/PopupController.h"
#include "Views/Popup/PopupWindow.h"

#include "AppCore/PopupLayoutMode.h"

#include "ScreenGrab.h"
#include "TestEventLoop.h"
#include "XTestKeyboard.h"

#include <QCursor>
#include <QGuiApplication>
#include <QScreen>

#include <gtest/gtest.h>

namespace {

WebhookMapping gardenCamera()
{
    WebhookMapping mapping;
    mapping.label = QStringLiteral("Garten");
    mapping.webhookId = QStringLiteral("garten");
    mapping.triggers = {TriggerKind::motion};
    // Any stream address opens a popup; it need not answer.
    mapping.rtspsURL = QStringLiteral("rtsps://127.0.0.1:9/garten");
    return mapping;
}

} // namespace

TEST(PopupHoldShell, TheFirstPopupAfterAStartIsHeldByAPointerRestingWhereItOpens)
{
    ScreenGrab::ensureApplication();
    ASSERT_TRUE(ScreenGrab::onX11());
    XTestKeyboard input;
    ASSERT_TRUE(input.connected());
    RunningShell running([](SettingsStore& settings) {
        settings.setMappings({gardenCamera()});
        settings.setPopupLayoutMode(PopupLayoutMode::full);
        settings.setAutoCloseTimeout(2);
    });
    PopupController& popups = *running.shell().popups();
    ASSERT_TRUE(TestEventLoop::waitUntil([&] { return popups.preparedWindow() != nullptr; }));
    const PopupWindow* ahead = popups.preparedWindow();

    // The pointer rests where the popup will open, at the top right.
    const QRect visible = QGuiApplication::primaryScreen()->availableGeometry();
    const int margin = qRound(running.settings().edgeMargin());
    const QPoint resting(visible.right() - margin - 60, visible.top() + margin + 60);
    input.moveTo(resting.x(), resting.y());
    ASSERT_TRUE(TestEventLoop::waitUntil([&] { return QCursor::pos() == resting; }));

    const WebhookMapping camera = running.settings().mappings().constFirst();
    emit running.context().triggered(
        TriggerEvent(camera.webhookId, std::nullopt, std::nullopt, Date::now(), camera.id(), {TriggerKind::motion}));
    ASSERT_TRUE(TestEventLoop::waitUntil([&] { return popups.popupCount() == 1; }));
    // Its time runs from its opening, which came before now: it is up by then.
    const Date deadline = Date::now().addingSeconds(running.settings().autoCloseTimeout());
    PopupWindow* garden = popups.windows().constFirst();
    EXPECT_EQ(garden, ahead) << "the window made after start shows the first popup";
    bool closed = false;
    QObject::connect(garden, &PopupWindow::closed, [&closed] { closed = true; });
    ASSERT_TRUE(TestEventLoop::waitUntil([&] { return garden->isVisible(); }));
    ASSERT_TRUE(garden->geometry().contains(resting));

    // Its time runs out under the resting pointer: it stays.
    TestEventLoop::waitUntil([&] { return closed || Date::now().secondsSince(deadline) > 1.0; });
    EXPECT_FALSE(closed) << "the first popup closed under the resting pointer";
    EXPECT_EQ(popups.popupCount(), 1);

    // The pointer leaves it after its time: it closes.
    input.moveTo(visible.left() + 100, visible.bottom() - 100);
    EXPECT_TRUE(TestEventLoop::waitUntil([&] { return popups.popupCount() == 0; }));
}
