// The tray on idle services: what reaches the shell's timers, the event
// log and the status panel, on virtual time.
#include "ShellSources.h"
#include "Support/FakeConnectionRouter.h"
#include "Support/FakeDesktopWindow.h"
#include "Support/FakeTimers.h"
#include "Support/IdleRelay.h"
#include "Support/ScriptedUpdateDialogs.h"

#include "Platform/DesktopWindow.h"
#include "Platform/QtProcessLauncher.h"
#include "Platform/SystemWakeMonitor.h"
#include "Services/Console/ProtectSession.h"
#include "Services/Events/CameraActionRunner.h"
#include "Services/Events/EventRuleService.h"
#include "Services/Events/ProtectEventService.h"
#include "Services/Relay/WebSocketClient.h"
#include "Services/Shell/StatusPanelController.h"
#include "Services/Tunnel/Controller/TunnelController.h"
#include "Services/Update/UpdatePrompter.h"
#include "Services/Update/UpdateService.h"
#include "Views/Tray/StatusIcon.h"
#include "Views/Tray/StatusMenu.h"
#include "Views/Tray/StatusPanel.h"
#include "Views/Tray/TrayController.h"

#include "ScreenGrab.h"
#include "TestEventLoop.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QScreen>
#include <QTemporaryDir>
#include <QTimeZone>

#include <gtest/gtest.h>

namespace {

// Member order matters here: the tray is declared last because environment() hands it references
// and pointers to the members above it. The tray object therefore already exists when the
// constructor body runs, but it does nothing for a test until that test calls tray->start().
class TrayControllerTest
    : public ::testing::Test
    , protected ShellSources {
protected:
    static void SetUpTestSuite() { ScreenGrab::ensureApplication(); }

    TrayControllerTest()
    {
        door.label = QStringLiteral("Haustür");
        door.webhookId = QStringLiteral("door");
        door.rtspsURL = QStringLiteral("rtsps://127.0.0.1:7441/door");
        yard.label = QStringLiteral("Hof");
        yard.webhookId = QStringLiteral("yard");
        settings.setMappings({door, yard});
        // The application runs it before any tray is built.
        status.start();
    }
    // Runs before any member or the ShellSources base is destroyed, so the tray goes while
    // everything it points to is still alive.
    ~TrayControllerTest() override { tray.reset(); }

    // Also called from the initializer of tray, so it may only use members declared before that
    // one. trayHost stays at its default; a test that needs a shell without a tray sets it on the
    // returned copy.
    TrayEnvironment environment()
    {
        TrayEnvironment env{settings, prompter, {}};
        // Only notes the id, so a test can compare which cameras were asked for without a window
        // opening.
        env.actions.openCamera = [this](const QUuid& id) { openedCameras.append(id); };
        env.status = &status;
        env.panel = &panel;
        env.desktop = &desktop;
        return env;
    }
    FakeClock& clock() { return world.harness.clock; }
    // A tray that has not opened a panel yet may return null, which counts as closed.
    bool panelShown() const { return tray->panel() != nullptr && tray->panel()->isVisible(); }

    FakeDesktopWindow desktop;
    // Must stay above updates, whose initializer asks it for the installation and staging paths.
    QTemporaryDir folder;
    QtProcessLauncher launcher;
    UpdateService updates{UpdateConfiguration{}, UpdateInstallation(folder.filePath(QStringLiteral("app")), QString()),
                          UpdateStaging(folder.filePath(QStringLiteral("staging"))), launcher};
    ScriptedUpdateDialogs dialogs;
    // The callback answers whether automatic updates are on. With false, a found update does not
    // prompt by itself during these tests.
    UpdatePrompter prompter{updates, &dialogs, [] { return false; }, QStringLiteral("3.1.1")};
    WebhookMapping door;
    WebhookMapping yard;
    QList<QUuid> openedCameras;
    // The third hook captures this and starts a real check on updates, so updates has to be
    // declared earlier.
    StatusItemController status{
        settings, timers,
        StatusItemController::Hooks{[] { return false; }, [] { return false; }, [this] { updates.checkForUpdates(); }}};
    StatusPanelController panel{
        {settings, world.log, relay, events, session, router, updates, prompter, status, timers}};
    // Has to remain the last member, see the class comment: a member added below it would not be
    // constructed yet when environment() runs.
    std::unique_ptr<TrayController> tray = std::make_unique<TrayController>(environment());
};

TEST_F(TrayControllerTest, ThePanelTogglesAndIgnoresAClickWithin0_3sOfItsClose)
{
    tray->start();
    // Counts are compared with a baseline taken after start(), so timers that the start itself
    // leaves pending do not matter.
    qsizetype pending = timers.pendingCount();
    tray->iconClicked(false, false);
    ASSERT_TRUE(panelShown());
    EXPECT_EQ(timers.pendingCount(), pending + 2) << "an update check and the panel's clock";
    // Runs what is due at once, here the update check queued by the click. Only the panel's clock
    // of the two new timers is left, which is why the close below lowers the count by exactly one.
    timers.advance(0);
    pending = timers.pendingCount();
    tray->iconClicked(false, false);
    EXPECT_FALSE(panelShown()) << "a second click closes it";
    EXPECT_EQ(timers.pendingCount(), pending - 1) << "without an update check; the panel's clock stops";

    // The limit is inclusive: a click at 0.3 s after the close is still ignored, one at 0.31 s
    // opens the panel. The ignored click does not start the interval again, otherwise the later
    // click, only 0.01 s after it, would be ignored too.
    clock().advance(0.3);
    pending = timers.pendingCount();
    tray->iconClicked(false, false);
    EXPECT_FALSE(panelShown()) << "at exactly 0.3 s it stays closed";
    EXPECT_EQ(timers.pendingCount(), pending + 1) << "but the update check runs";
    timers.advance(0);
    clock().advance(0.01);
    tray->iconClicked(false, false);
    EXPECT_TRUE(panelShown());

    // A right click, or Ctrl with the left button, closes it for the menu.
    for (const bool context : {true, false}) {
        // One second is well past the 0.3 s, so in the second pass, where the first has closed the
        // panel, the click below can open it again.
        clock().advance(1);
        if (!panelShown()) {
            tray->iconClicked(false, false);
        }
        ASSERT_TRUE(panelShown());
        // The first pass sends (true, false), a right click, and menu() stays hidden. The second
        // sends (false, true), the left button with Ctrl, and the menu is shown.
        tray->iconClicked(context, !context);
        EXPECT_FALSE(panelShown());
        EXPECT_EQ(tray->menu().isVisible(), !context) << "Ctrl-click opens the menu here";
        tray->menu().hide();
    }
}

TEST_F(TrayControllerTest, ThePanelsClockTicksEvery15sOnlyWhileItIsOpen)
{
    // 23:59:50 local time: the record of 23:59:40 reads "23:59" today and
    // "gestern" once the panel's clock has passed midnight.
    const QTimeZone zone = QTimeZone::systemTimeZone();
    // Built in the system's zone because the panel's texts show local time. In UTC the record
    // could fall on another hour or day and the two expected texts would depend on the machine.
    const QDateTime evening(QDate(2026, 3, 10), QTime(23, 59, 50), zone);
    clock().set(Date::fromQDateTime(evening));
    world.log.record(door, QStringLiteral("Person"), clock().now().addingSeconds(-10));
    tray->start();
    tray->togglePanel();
    ASSERT_TRUE(panelShown());
    EXPECT_TRUE(tray->panel()->visibleTexts().contains(QStringLiteral("23:59")));

    // 23:59:50 plus 14 s is 00:00:04, already the next day, yet the text is unchanged because it
    // is only worked out again on a tick. One more second brings the tick at 00:00:05, and the
    // record of the day before becomes "gestern".
    timers.advance(14);
    EXPECT_TRUE(tray->panel()->visibleTexts().contains(QStringLiteral("23:59"))) << "no tick yet";
    timers.advance(1);
    EXPECT_TRUE(tray->panel()->visibleTexts().contains(QStringLiteral("gestern")));

    const qsizetype open = timers.pendingCount();
    tray->togglePanel();
    ASSERT_FALSE(panelShown());
    EXPECT_EQ(timers.pendingCount(), open - 1) << "closing stops the panel's clock";
}

TEST_F(TrayControllerTest, ThePanelIsSquareWithoutACompositorAndRedrawsInTheAppearanceSetting)
{
    tray->start();
    tray->togglePanel();
    ASSERT_TRUE(panelShown());
    EXPECT_FALSE(tray->panel()->hasRoundedCorners());
    // The panel stays open throughout, so this checks a redraw in place. Going through both values
    // makes sure at least one of them is a change, whatever the setting was at the start.
    for (const bool dark : {true, false}) {
        settings.setAppearance(dark ? AppearanceMode::dark : AppearanceMode::light);
        EXPECT_EQ(tray->panel()->state().dark, dark);
    }
    settings.setAppearance(AppearanceMode::system);
    tray->togglePanel();

    // A compositor came up meanwhile: the next panel has rounded corners.
    desktop.compositor = true;
    // Leaves the 0.3 s after the close behind, so that interval cannot hold the next opening back.
    clock().advance(1);
    tray->togglePanel();
    ASSERT_TRUE(panelShown());
    EXPECT_TRUE(tray->panel()->hasRoundedCorners());
}

TEST_F(TrayControllerTest, APanelAboveABottomAnchorKeepsItsBottomEdgeWhenItGrows)
{
    // Without a tray geometry the pointer is the anchor: here near the
    // bottom of the screen, so the panel opens above it.
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    // Four pixels above the lower edge leave no room for a panel below the pointer.
    const QPoint pointer(screen.right() - 100, screen.bottom() - 4);
    QCursor::setPos(pointer);
    if (QCursor::pos() != pointer) {
        GTEST_SKIP() << "this platform does not move the pointer";
    }
    tray->start();
    tray->togglePanel();
    ASSERT_TRUE(panelShown());
    const int height = tray->panel()->height();
    // QRect::bottom() is the last row inside the rectangle, so bottom() + 1 is the first row below
    // the panel. With the screen ending at row 1079 the pointer is at 1075 and the panel's
    // bottom() has to be 1066, a gap of 8.
    EXPECT_EQ(tray->panel()->geometry().bottom() + 1, pointer.y() - 8);

    world.log.record(door, QStringLiteral("Person"), clock().now());
    // Makes sure the panel really grew; without that the edge check below would hold even if
    // nothing had moved.
    ASSERT_GT(tray->panel()->height(), height) << "the events section appeared";
    EXPECT_EQ(tray->panel()->geometry().bottom() + 1, pointer.y() - 8);
    EXPECT_LE(tray->panel()->geometry().right(), screen.right() - 8 + 1);
}

TEST_F(TrayControllerTest, WithoutATrayThePanelTakesTheBottomCornerAwayFromThePopups)
{
    // Wherever the pointer rests, and whether or not the panel just closed.
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    // Near the top right, far from both bottom corners, so a panel found there cannot have been
    // placed by the pointer.
    QCursor::setPos(screen.topRight() + QPoint(-60, 60));
    for (const PopupPosition side : {PopupPosition::right, PopupPosition::left}) {
        SCOPED_TRACE(side == PopupPosition::right ? "popups on the right" : "popups on the left");
        settings.setDefaultPosition(side);
        // The old tray has to be gone before the next is built, since both would work on the same
        // status and panel controllers.
        tray.reset();
        auto env = environment();
        env.trayHost = [] { return false; };
        tray = std::make_unique<TrayController>(std::move(env));
        tray->start();
        tray->showPanel(false);
        ASSERT_TRUE(panelShown());
        const QRect frame = tray->panel()->geometry();
        // Both edges are inclusive, so equal offsets mean a margin of 8 pixels. On a screen from 0
        // to 1919, popups on the right put the panel's left edge at 8, and popups on the left put
        // its right edge at 1911.
        EXPECT_EQ(frame.bottom(), screen.bottom() - 8);
        EXPECT_EQ(side == PopupPosition::right ? frame.left() : frame.right(),
                  side == PopupPosition::right ? screen.left() + 8 : screen.right() - 8);
        tray->togglePanel();
        EXPECT_FALSE(panelShown());
        // The clock has not moved since the close, so an icon click would still be ignored here;
        // showPanel() does not wait for that interval.
        tray->showPanel(false);
        EXPECT_TRUE(panelShown()) << "another start opens the panel right after it closed";
    }
}

TEST_F(TrayControllerTest, TheRowWithTheKeyboardKeepsItWhenAnEventArrives)
{
    tray->start();
    tray->togglePanel();
    ASSERT_TRUE(panelShown());
    // Qt reports a focus widget only for the active window, and activation arrives through the
    // event loop, so the test has to wait for it before it sets the focus.
    ASSERT_TRUE(TestEventLoop::waitUntil([&] { return QApplication::activeWindow() == tray->panel(); }));
    const auto buttons = tray->panel()->findChildren<QAbstractButton*>();
    const auto help = std::find_if(buttons.begin(), buttons.end(), [](const QAbstractButton* b) {
        return b->accessibleName() == QStringLiteral("Hilfe");
    });
    ASSERT_NE(help, buttons.end());
    (*help)->setFocus();
    // The new event's row comes above: the panel builds its rows again.
    world.log.record(door, QStringLiteral("Person"), clock().now());
    ASSERT_NE(tray->panel()->visibleTexts().indexOf(QStringLiteral("Person")), -1);
    // The button found earlier may have been deleted when the rows were rebuilt, so help must not
    // be used any more. The focused widget is fetched anew and recognised by its accessible name.
    const QWidget* focused = QApplication::focusWidget();
    ASSERT_NE(focused, nullptr);
    EXPECT_EQ(focused->accessibleName(), QStringLiteral("Hilfe"));
    EXPECT_TRUE(tray->panel()->isAncestorOf(focused));
}

TEST_F(TrayControllerTest, TheIconIsDrawnInTheStateColourWithTheBadgeWhileMuted)
{
    // Fetches iconImage() on each call, so every check sees the icon as it is drawn at that
    // moment.
    const auto share = [&](const QColor& colour, const QRect& area) {
        return ScreenGrab::shareNear(tray->iconImage(), area, colour, 10);
    };
    const QRect whole(0, 0, TrayController::iconSide, TrayController::iconSide);
    // The lower right quarter: with a side of 32 it starts at (16, 16) and is 16 wide and high.
    const QRect badgeCorner(TrayController::iconSide / 2, TrayController::iconSide / 2, TrayController::iconSide / 2,
                            TrayController::iconSide / 2);
    tray->start();
    EXPECT_GT(share(StatusIcon::tint(ConnectionStatus::disconnected), whole), 0.1) << "red while nothing is set up";
    EXPECT_EQ(share(StatusIcon::badgeColour, whole), 0.0);

    tray->status().setProtectConfigured(true);
    tray->status().setProtectStatus(ConnectionStatus::connected);
    EXPECT_GT(share(StatusIcon::tint(ConnectionStatus::connected), whole), 0.1);
    EXPECT_EQ(share(StatusIcon::tint(ConnectionStatus::disconnected), whole), 0.0);

    // The mute is set through the settings and cleared through the status controller; the icon has
    // to follow both ways.
    settings.muteAll(MuteDuration::defaultShort());
    EXPECT_GT(share(StatusIcon::badgeColour, badgeCorner), 0.05) << "the badge comes with the mute";
    tray->status().clearMute();
    EXPECT_EQ(share(StatusIcon::badgeColour, whole), 0.0);
}

TEST_F(TrayControllerTest, APanelRowOpensItsCameraAfterClosingThePanel)
{
    world.log.record(door, QStringLiteral("Person"), clock().now());
    tray->start();
    tray->togglePanel();
    ASSERT_TRUE(panelShown());
    // Emits the panel's signal directly in place of a click on a row. The results are checked
    // without running the event loop, so the tray has to handle it synchronously.
    emit tray->panel()->openCameraRequested(door.entryId);
    EXPECT_FALSE(panelShown());
    EXPECT_EQ(openedCameras, QList<QUuid>{door.entryId});
}

} // namespace
