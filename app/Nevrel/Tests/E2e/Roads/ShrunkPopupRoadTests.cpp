// Full popups side by side, one of them for a camera whose popup asks for a
// size far larger than the screen: the stack shrinks them all by one factor,
// and the other camera's popup comes out smaller than the capsule of its
// sound and action buttons. Its close button still takes the pointer where
// it shows; under the capsule a click on the cross would run the camera's
// action or land on the picture instead.

#include "CameraEntry.h"
#include "ReadRoadTest.h"
#include "ScreenReader.h"

#include <QJsonArray>

#include <gtest/gtest.h>

#include <algorithm>

namespace {

class ShrunkPopupRoadTest : public ReadRoadTest {
protected:
    void startRoad() override
    {
        QString error;
        ASSERT_TRUE(sandbox.start({.cameras = {RoadSandbox::garden, RoadSandbox::yard}, .windowManager = true}, &error))
            << error.toStdString();
        const TriggerKindSet motion{TriggerKind::motion};
        WebhookMapping garden = CameraEntry::forCamera(QStringLiteral("cam-garden"), QStringLiteral("Garten"), motion);
        garden.sizeOverride = PopupSizeOverride(12700, 12700);
        WebhookMapping yard = CameraEntry::forCamera(QStringLiteral("cam-yard"), QStringLiteral("Hof"), motion);
        CameraAction light;
        light.title = QStringLiteral("Licht");
        // Nothing listens there: a run action only leaves its line in the log.
        light.url = QStringLiteral("http://127.0.0.1:9/licht");
        yard.actions = {light};
        const QJsonObject configuration =
            sandbox.configured({CameraEntry::stored(garden), CameraEntry::stored(yard)},
                               {{QStringLiteral("showAllActiveCameras"), true},
                                {QStringLiteral("popupLayoutMode"), QStringLiteral("full")},
                                {QStringLiteral("autoCloseTimeout"), 120}});
        ASSERT_TRUE(sandbox.seedAndLaunch(configuration, &error, ScreenReader::environment())) << error.toStdString();
        ASSERT_TRUE(sandbox.eventStreamOpen()) << session.diagnostics().toStdString();
    }

    std::optional<AccessibleNode> yardCloseButton(const QList<AccessibleNode>& nodes)
    {
        const auto found = std::find_if(nodes.begin(), nodes.end(), [](const AccessibleNode& node) {
            return node.window == u"Hof" && node.role == u"push button" && node.name == u"Schließen";
        });
        return found == nodes.end() ? std::nullopt : std::optional<AccessibleNode>(*found);
    }
};

TEST_F(ShrunkPopupRoadTest, TheCloseButtonOfAPopupShrunkBelowItsButtonCapsuleTakesThePointer)
{
    sandbox.console().sendEvent(QStringLiteral("cam-garden"), QStringLiteral("motion"));
    sandbox.console().sendEvent(QStringLiteral("cam-yard"), QStringLiteral("motion"));
    ASSERT_TRUE(session.waitFor([&] { return session.display().mappedPanels().size() == 2; }))
        << session.diagnostics().toStdString();

    // The yard's popup, once the stack has shrunk it and it holds still.
    std::optional<AccessibleNode> close;
    QRect before;
    ASSERT_TRUE(session.waitFor([&] {
        close = yardCloseButton(road.reader().read());
        const bool still = close && close->extents == before;
        before = close ? close->extents : QRect();
        return still && close->extents.top() < 120;
    })) << ScreenReader::describe(road.reader().read()).toStdString()
        << session.diagnostics().toStdString();
    const QList<ScreenWindow> panels = session.display().mappedPanels();
    const auto yardPopup = std::find_if(
        panels.begin(), panels.end(), [&](const ScreenWindow& panel) { return panel.frame.contains(close->centre()); });
    ASSERT_NE(yardPopup, panels.end()) << "no popup where the close button is told to be";
    ASSERT_LT(yardPopup->frame.height(), 80) << "the stack did not shrink the yard's popup";

    // Held down on the cross, the close button shows itself pressed.
    ASSERT_TRUE(session.display().moveTo(close->centre(), 4));
    ASSERT_TRUE(session.display().holdButton(true));
    const bool pressed = session.waitFor(
        [&] {
            const std::optional<AccessibleNode> now = yardCloseButton(road.reader().readStates());
            return now && now->states.contains(u"pressed");
        },
        5000);
    ASSERT_TRUE(session.display().holdButton(false));
    EXPECT_TRUE(pressed) << "the close button did not take the press: something of the popup lies over it";

    EXPECT_TRUE(session.waitFor([&] { return session.display().mappedPanels().size() == 1; }))
        << "the yard's popup stayed" << session.diagnostics().toStdString();
    // A request of the action would be logged as it fails, a moment later.
    EXPECT_FALSE(AppSession::waitFor([&] { return session.app().log().contains(QStringLiteral("Licht")); }, 3000))
        << "a click on the close button ran the camera's action" << session.app().log().toStdString();
    EXPECT_TRUE(session.app().isRunning());
}

} // namespace
