/*
 * Drives popup and crop windows through gtest cases that send them pointer, wheel and key events
 * and read the outcome back from their parts, from a spy on closed and from the kit's fakes. Time
 * runs in two ways: cases on virtual timers step a fake clock by hand and check just before and
 * just after a deadline, while the others let the event loop run until a condition holds. Kit
 * settings such as the timers or the router's answer are put in place before a popup is made. The
 * playback cases at the end use a real decoder against a loopback RTSP source, and skip themselves
 * where that source was not built.
 */
#include "PopupTestKit.h"

#include "FakeClock.h"
#include "HeldTcpRelay.h"
#include "Media/DecodeThreads.h"
#include "Media/FfmpegVideoPlayer.h"
#include "RtspTestSource.h"
#include "Support/FakeKeyGrabber.h"
#include "Support/FakeTimers.h"
#include "Support/WatchedTimers.h"
#include "Views/Popup/ActionPillView.h"
#include "Views/Popup/CircleIconButton.h"
#include "Views/Popup/ClickCatchingView.h"
#include "Views/Popup/CropActionBarView.h"
#include "Views/Popup/CropSelectionView.h"
#include "Views/Popup/CropSelectionWindow.h"
#include "Views/Popup/FirstMouseButton.h"
#include "Views/Popup/OverlayChipView.h"
#include "Views/Popup/PopupEscapeKey.h"
#include "Views/Popup/PopupMuteMenuView.h"
#include "Views/Popup/PopupNoticeView.h"
#include "Views/Popup/StillPictureView.h"

#include "ScreenGrab.h"
#include "Support/CropParts.h"
#include "Support/PopupParts.h"

#include <QBuffer>
#include <QCursor>
#include <QEnterEvent>
#include <QLabel>
#include <QSignalSpy>
#include <QTest>
#include <QWheelEvent>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

// Encodes a small red picture as PNG in memory and wraps it as base64, so a thumbnail needs no
// file on disk.
QString pngDataURI()
{
    QImage image(QSize(16, 9), QImage::Format_RGB32);
    image.fill(Qt::red);
    QByteArray bytes;
    // The buffer writes straight into bytes, which is declared first and so outlives it.
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return QStringLiteral("data:image/png;base64,") + QString::fromLatin1(bytes.toBase64());
}

// Whether a popup's stills run: their timer, which asks every second.
bool stillsRun(const WatchedTimers& timers)
{
    // The timer is recognised by its interval alone, so another watched timer with the same
    // interval would count as stills too.
    return timers.runningEvery(StillsFallback::intervalSeconds) > 0;
}

// Gives a running count of the turns so far. It means something only as the difference between two
// readings, which is how the cases use it.
int stillsTurns(const WatchedTimers& timers)
{
    return timers.turnsEvery(StillsFallback::intervalSeconds);
}

// One flat colour without transparency, so a single pixel of a view tells which picture it holds:
// green for a still, blue for a video frame.
QImage picture(QColor colour)
{
    QImage image(QSize(64, 36), QImage::Format_RGB32);
    image.fill(colour);
    return image;
}

// Holds what the cases share: one fake clock, the virtual timers built on it and the kit that
// makes the popups. A case's popups are locals of its body, so they are gone before these members
// are.
class PopupBehaviourTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Qt needs its application object before the first widget exists, and each case makes
        // widgets.
        ScreenGrab::ensureApplication();
        // The popups read the time from here, so a deadline can be compared with clock.now() to
        // the exact second.
        kit.clock = clock.function();
    }

    // Every popup made here adds to the same closes counter. A case with several popups therefore
    // also puts a QSignalSpy on each, to tell which one closed.
    std::unique_ptr<PopupWindow> make(PopupWindow::Config config)
    {
        auto popup = kit.make(std::move(config));
        QObject::connect(popup.get(), &PopupWindow::closed, [this] { ++closes; });
        return popup;
    }

    // A full-size popup's settings with a given auto-close time in seconds; 0 means that it stays
    // open until something else closes it.
    static PopupWindow::Config fullWith(double autoClose)
    {
        PopupWindow::Config config = PopupTestKit::full();
        config.order.autoCloseSeconds = autoClose;
        return config;
    }

    // The same for a miniature. Its auto-close time does not start with the popup but with
    // startAutoCloseClock().
    static PopupWindow::Config miniatureWith(double autoClose)
    {
        PopupWindow::Config config = PopupTestKit::full(QSize(240, 135));
        config.order.miniature = true;
        config.order.autoCloseSeconds = autoClose;
        return config;
    }

    // Sends one wheel event to the middle of the target. Qt counts wheel angles in eighths of a
    // degree, so 120 is one notch of a usual mouse wheel and 240 is two.
    static void wheel(QWidget* target, int angle, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        const QPointF point(target->width() / 2.0, target->height() / 2.0);
        QWheelEvent event(point, target->mapToGlobal(point), QPoint(), QPoint(0, angle), Qt::NoButton, modifiers,
                          Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(target, &event);
    }

    // Sends the enter or leave event directly, so the popup has handled it when the call returns.
    // The real cursor does not move; cases in which its position matters set it with
    // QCursor::setPos() as well.
    static void pointer(PopupWindow& popup, bool inside)
    {
        if (inside) {
            const QPointF point(5, 5);
            QEnterEvent enter(point, point, popup.mapToGlobal(point));
            QCoreApplication::sendEvent(&popup, &enter);
        } else {
            QEvent leave(QEvent::Leave);
            QCoreApplication::sendEvent(&popup, &leave);
        }
    }

    // Runs the popups made from now on on virtual timers, where a popup
    // that plays nothing has no timer but its auto-close's.
    void onVirtualTimers() { kit.timers = &virtualTimers; }
    // Counts the pending timers of all popups on the virtual timers. Once a stream plays, its
    // watchdog counts too, and a case has to compare pendingCount() before and after a step
    // instead.
    bool autoCloseTimerRuns() const { return virtualTimers.pendingCount() > 0; }

    FakeClock clock;
    // Built on clock, so clock has to stay declared above it.
    FakeTimers virtualTimers{clock};
    PopupTestKit kit;
    // The closed signals of all popups of a case together. It catches a popup that reports its
    // close twice.
    int closes = 0;
};

} // namespace

// --- Auto-close ---

TEST_F(PopupBehaviourTest, AFullPopupKeepsItsDeadlineWhileThePointerRestsOnIt)
{
    onVirtualTimers();
    auto popup = make(fullWith(30));
    QSignalSpy popupClosed(popup.get(), &PopupWindow::closed);
    EXPECT_TRUE(autoCloseTimerRuns());

    // Resting on it for ten seconds moves its deadline neither on nor back.
    pointer(*popup, true);
    // The timer stops while the pointer is on the popup, but the deadline is kept and is looked at
    // again when the pointer leaves.
    EXPECT_FALSE(autoCloseTimerRuns());
    virtualTimers.advance(10);
    pointer(*popup, false);
    EXPECT_TRUE(autoCloseTimerRuns());
    // Ten seconds have passed already, so this reaches 29.9 s of the 30 and the next step 30.1 s.
    // Had the rest paused the time, the popup would stay open until 40 s.
    virtualTimers.advance(19.9);
    EXPECT_TRUE(popupClosed.isEmpty()) << "closed before its deadline";
    virtualTimers.advance(0.2);
    EXPECT_EQ(popupClosed.count(), 1) << "open past its deadline, 30 s after it opened";

    // Resting past the deadline: it closes as the pointer leaves.
    auto rested = make(fullWith(30));
    QSignalSpy restedClosed(rested.get(), &PopupWindow::closed);
    pointer(*rested, true);
    virtualTimers.advance(35);
    EXPECT_TRUE(restedClosed.isEmpty());
    // No time is advanced after this: the leave itself finds the deadline of 30 s passed, at 35 s,
    // and closes the popup without waiting for a timer.
    pointer(*rested, false);
    EXPECT_EQ(restedClosed.count(), 1);
    EXPECT_EQ(closes, 2);
}

TEST_F(PopupBehaviourTest, AutoCloseTimeZeroNeverClosesAndANewEventRestartsTheTime)
{
    onVirtualTimers();
    auto popup = make(fullWith(0));
    QSignalSpy popupClosed(popup.get(), &PopupWindow::closed);
    EXPECT_FALSE(autoCloseTimerRuns());
    // An hour with the pointer away and another after it came and went. Without a deadline, the
    // leave must not take the popup for overdue.
    virtualTimers.advance(3600);
    pointer(*popup, true);
    pointer(*popup, false);
    virtualTimers.advance(3600);
    EXPECT_TRUE(popupClosed.isEmpty());

    // The new event's time counts from now.
    popup->restartAutoClose(20);
    EXPECT_TRUE(autoCloseTimerRuns());
    // The restart came at 7200 s, so the deadline is 7220 s: this step reaches 7219.9 s and the
    // next one 7220.1 s. The popup had no time of its own, so the new event alone set it going.
    virtualTimers.advance(19.9);
    EXPECT_TRUE(popupClosed.isEmpty()) << "closed before the new event's time ran out";
    virtualTimers.advance(0.2);
    EXPECT_EQ(popupClosed.count(), 1) << "open past the new event's time";
}

TEST_F(PopupBehaviourTest, TalkAtTheDeadlineAddsFiveSecondsAgainAndAgain)
{
    onVirtualTimers();
    PopupWindow::Config config = fullWith(2);
    config.order.overlay = PopupTestKit::overlay(true, false);
    auto popup = make(config);
    QSignalSpy popupClosed(popup.get(), &PopupWindow::closed);
    // kit.talk is dereferenced from here on, so a null pointer has to end the case.
    ASSERT_NE(kit.talk, nullptr);
    kit.talk->active = true;
    // Talk holds the popup open as soon as it runs, not only from the deadline on.
    EXPECT_TRUE(popup->isHeldOpen());
    // Talk runs at the deadline (2 s), and again five seconds later (7 s).
    virtualTimers.advance(6.9);
    // At 6.9 s the deadline of 2 s has passed once and was moved to 7 s.
    EXPECT_TRUE(popupClosed.isEmpty()) << "closed while talk ran";
    // This reaches 11.9 s. The deadline at 7 s found talk still running and moved to 12 s.
    virtualTimers.advance(5);
    EXPECT_TRUE(popupClosed.isEmpty()) << "closed while talk ran, five seconds after the deadline";

    // Talk ends at 11.9 s: the last five seconds, to 12 s, run out.
    kit.talk->active = false;
    // At 12.1 s the deadline finds talk ended and nothing is added any more. The end of talk by
    // itself did not close the popup.
    virtualTimers.advance(0.2);
    EXPECT_EQ(popupClosed.count(), 1) << "open past the five seconds talk was given";
    // Closing shuts talk down, and exactly once.
    EXPECT_EQ(kit.talk->shutDowns, 1);
}

TEST_F(PopupBehaviourTest, AMiniaturesClockRunsOnlyOnceStartedAndPausesWithTheTimeLeft)
{
    onVirtualTimers();
    auto popup = make(miniatureWith(10));
    // The clock is an optional that the lines below dereference, so it has to be there.
    ASSERT_TRUE(popup->miniatureClock().has_value());
    // The miniature has its clock from the start, but it stands still and no timer waits on it, so
    // the time cannot run out before startAutoCloseClock().
    EXPECT_FALSE(popup->miniatureClock()->isEnabled());
    EXPECT_FALSE(autoCloseTimerRuns());

    // A new event before the slide-in only stores the time.
    popup->restartAutoClose(12);
    EXPECT_FALSE(popup->miniatureClock()->isEnabled());

    popup->startAutoCloseClock();
    // The 12 seconds of the later event count, not the 10 the miniature was made with.
    EXPECT_EQ(popup->miniatureClock()->deadline(), clock.now().addingSeconds(12));
    EXPECT_TRUE(autoCloseTimerRuns());
    popup->startAutoCloseClock(); // once only
    EXPECT_EQ(popup->miniatureClock()->deadline(), clock.now().addingSeconds(12));

    clock.advance(4);
    popup->setAutoClosePaused(true);
    // 4 of the 12 seconds are used up, which leaves 8. Pausing keeps that rest and takes the timer
    // away.
    EXPECT_EQ(popup->miniatureClock()->pausedRemaining(), 8.0);
    EXPECT_FALSE(autoCloseTimerRuns());
    clock.advance(100);
    popup->setAutoClosePaused(false);
    // The 100 seconds of the pause cost nothing: the deadline is set anew, 8 seconds from the
    // moment the pause ends.
    EXPECT_EQ(popup->miniatureClock()->deadline(), clock.now().addingSeconds(8));
    EXPECT_TRUE(autoCloseTimerRuns());

    // A miniature's hover goes to the presenter, not to the clock.
    bool hovered = false;
    popup->onHoverChange = [&](bool inside) { hovered = inside; };
    pointer(*popup, true);
    EXPECT_TRUE(hovered);
    // A full popup would have stopped its timer at this enter event. A miniature only reports it,
    // and pausing is left to whoever calls setAutoClosePaused().
    EXPECT_TRUE(autoCloseTimerRuns());
}

TEST_F(PopupBehaviourTest, AMiniatureWithTalkRunningGetsFiveSecondsLeft)
{
    // So short a time that the deadline comes almost at once while the wait below runs the event
    // loop.
    PopupWindow::Config config = miniatureWith(0.02);
    config.order.overlay = PopupTestKit::overlay(true, false);
    auto popup = make(config);
    QSignalSpy popupClosed(popup.get(), &PopupWindow::closed);
    kit.talk->active = true;
    popup->startAutoCloseClock();
    // Nothing advances the fake clock in this case, so the time left does not shrink between two
    // looks and can be compared with exactly 5.0.
    ASSERT_TRUE(QTest::qWaitFor([&] { return popup->miniatureClock()->remaining(clock.now()) == 5.0; }, 4000));
    EXPECT_TRUE(popupClosed.isEmpty());
    // The extra seconds change the time left but not the total, which stays at what the popup was
    // given.
    EXPECT_EQ(popup->miniatureClock()->total(), 0.02);
}

// --- Clicks, zoom and pan ---

TEST_F(PopupBehaviourTest, OneWheelNotchZoomsByATenthAndAZoomedPictureIgnoresClicks)
{
    auto popup = make(fullWith(0));
    QSignalSpy popupClosed(popup.get(), &PopupWindow::closed);
    popup->show();
    wheel(PopupParts::clickCatcher(*popup), 120);
    EXPECT_NEAR(popup->videoView()->zoomScale(), 1.1, 1e-9);
    // While zoomed in, a left click must not close the popup.
    QTest::mouseClick(PopupParts::clickCatcher(*popup), Qt::LeftButton, Qt::NoModifier, QPoint(50, 50));
    EXPECT_TRUE(popupClosed.isEmpty());
    // Ctrl+wheel pinches: one notch is a 10 % pinch.
    wheel(PopupParts::clickCatcher(*popup), 120, Qt::ControlModifier);
    // The pinch multiplies the zoom already there: 1.1 x 1.1 = 1.21.
    EXPECT_NEAR(popup->videoView()->zoomScale(), 1.21, 1e-9);
    // A right click closes even when zoomed in.
    QTest::mouseClick(PopupParts::clickCatcher(*popup), Qt::RightButton, Qt::NoModifier, QPoint(50, 50));
    EXPECT_EQ(popupClosed.count(), 1);
}

TEST_F(PopupBehaviourTest, AClickAtZoomOnePointZeroZeroZeroFiveCloses)
{
    auto popup = make(fullWith(0));
    QSignalSpy popupClosed(popup.get(), &PopupWindow::closed);
    popup->show();
    // A zoom a hair above 1 still counts as not zoomed in. The case above keeps the popup open at
    // 1.1, so the limit for a click lies between the two.
    popup->videoView()->applyZoom(1.0005, QPointF());
    QTest::mouseClick(PopupParts::clickCatcher(*popup), Qt::LeftButton, Qt::NoModifier, QPoint(50, 50));
    EXPECT_EQ(popupClosed.count(), 1);
}

TEST_F(PopupBehaviourTest, ACompactMiniatureClosesOnAClickUnlessThePresenterSaysNo)
{
    auto popup = make(miniatureWith(0));
    QSignalSpy popupClosed(popup.get(), &PopupWindow::closed);
    popup->show();
    wheel(PopupParts::clickCatcher(*popup), 120);
    EXPECT_EQ(popup->videoView()->zoomScale(), 1.0); // no zoom while compact
    bool allow = false;
    // The hook is asked anew at each click, so changing allow between two clicks is enough to
    // change what the second one does.
    popup->compactClickCloses = [&] { return allow; };
    QTest::mouseClick(PopupParts::clickCatcher(*popup), Qt::LeftButton, Qt::NoModifier, QPoint(20, 20));
    EXPECT_TRUE(popupClosed.isEmpty());
    allow = true;
    QTest::mouseClick(PopupParts::clickCatcher(*popup), Qt::LeftButton, Qt::NoModifier, QPoint(20, 20));
    EXPECT_EQ(popupClosed.count(), 1);
}

TEST_F(PopupBehaviourTest, TheZoomIsSavedAfterItSettlesWithPanOffsetsForTheReferenceWidth)
{
    PopupWindow::Config config = fullWith(0);
    config.order.rememberZoom = true;
    QList<std::pair<double, QPointF>> saved;
    // The hook's name speaks of closing, but with rememberZoom it is also called once the zoom has
    // settled: the entry checked below arrives while the popup is still open.
    config.order.onWillClose = [&](double scale, QPointF pan) { saved.append({scale, pan}); };
    FakeTimers timers(clock);
    kit.timers = &timers;
    auto popup = make(config);
    // Twice the popup's own width makes the factor between shown and saved offsets 2, so an offset
    // saved without conversion would be noticed.
    popup->zoomMemory().referenceWidth = popup->width() * 2.0;
    popup->show();
    // Two notches in one event give 1.2 and not 1.1 x 1.1 = 1.21: the steps within one event are
    // added up.
    wheel(PopupParts::clickCatcher(*popup), 240);
    // A drag of 20 pixels to the right, done while zoomed in, gives the picture a pan offset to
    // save.
    QTest::mousePress(PopupParts::clickCatcher(*popup), Qt::LeftButton, Qt::NoModifier, QPoint(100, 100));
    QTest::mouseMove(PopupParts::clickCatcher(*popup), QPoint(120, 100));
    QTest::mouseRelease(PopupParts::clickCatcher(*popup), Qt::LeftButton, Qt::NoModifier, QPoint(120, 100));
    EXPECT_TRUE(saved.isEmpty());
    // The two steps reach 0.9 and then 1.1 of the settling time, so the save has to fall between
    // them.
    timers.advance(ZoomMemory::settleSeconds * 0.9);
    EXPECT_TRUE(saved.isEmpty()) << "saved before the zoom settled";
    timers.advance(ZoomMemory::settleSeconds * 0.2);
    // The wheel and the drag together lead to one save, not to one each.
    ASSERT_EQ(saved.size(), 1);
    EXPECT_NEAR(saved[0].first, 1.2, 1e-9);
    const QPointF pan = popup->videoView()->panOffset();
    // With a pan of zero the next check would hold whatever the factor was.
    EXPECT_NE(pan, QPointF());
    // Doubling and halving are exact in floating point, so plain equality is enough here and for
    // the restored offset below.
    EXPECT_EQ(saved[0].second, pan * 2.0);

    // Restored at the next start with the factor the other way round.
    PopupWindow::Config again = fullWith(0);
    again.order.initialZoom = SavedCameraZoom{1.2, saved[0].second.x(), saved[0].second.y()};
    auto restored = make(again);
    // Has to be set before startPlayback(), which applies the saved zoom. The saved offset is then
    // halved again and matches the first popup's, as both have the same width.
    restored->zoomMemory().referenceWidth = popup->width() * 2.0;
    restored->startPlayback();
    EXPECT_NEAR(restored->videoView()->zoomScale(), 1.2, 1e-9);
    EXPECT_EQ(restored->videoView()->panOffset(), pan);
}

// --- Closing ---

TEST_F(PopupBehaviourTest, ClosingHappensOnceAndTheInterceptorIsAskedOnce)
{
    onVirtualTimers();
    auto popup = make(fullWith(30));
    QSignalSpy popupClosed(popup.get(), &PopupWindow::closed);
    popup->startPlayback();
    // Only the popup's timers are virtual. The stream is set up through the real event loop, so
    // the player has to be waited for.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !kit.playerLog.played.isEmpty(); }, 10000));
    int intercepted = 0;
    // True means that the hook takes over the close, say for a slide-out: the popup then counts as
    // closing, but sends closed only when the close is finished.
    popup->closeInterceptor = [&] {
        ++intercepted;
        return true;
    };
    // The stream's watchdog runs beside the auto-close.
    ASSERT_TRUE(autoCloseTimerRuns());
    // The watchdog keeps this count above zero, so the check after the close looks for exactly one
    // timer fewer.
    const qsizetype timersBefore = virtualTimers.pendingCount();
    popup->closePopup();
    EXPECT_EQ(intercepted, 1);
    EXPECT_TRUE(popup->isClosing());
    EXPECT_TRUE(popupClosed.isEmpty());
    EXPECT_EQ(virtualTimers.pendingCount(), timersBefore - 1) << "the auto-close still runs";
    // A second close during the slide-out goes straight to the end.
    popup->closePopup();
    EXPECT_EQ(intercepted, 1);
    EXPECT_EQ(popupClosed.count(), 1);
    // Finishing a popup that is already closed must not send closed a second time.
    popup->finishClose();
    EXPECT_EQ(closes, 1);
    // The player may be stopped more than once on the way out; what matters is that it was stopped
    // at all.
    EXPECT_GE(kit.playerLog.stops, 1);

    // A hook that does not take the close (its presenter is gone) leaves the
    // window to finish it at once.
    auto declined = make(fullWith(30));
    QSignalSpy declinedClosed(declined.get(), &PopupWindow::closed);
    declined->closeInterceptor = [&] {
        ++intercepted;
        return false;
    };
    declined->closePopup();
    // The counter is shared by both popups: one call for the first, one for this one.
    EXPECT_EQ(intercepted, 2);
    EXPECT_EQ(declinedClosed.count(), 1);
    EXPECT_EQ(closes, 2);
}

TEST_F(PopupBehaviourTest, EscapeIsThePopupsOnlyWhileThePointerRestsOnItAndClosesAnOpenMenuFirst)
{
    FakeKeyGrabber keys;
    // The key is declared before the popup and so outlives it, which lets the popup give Escape
    // back even while it is being destroyed.
    PopupEscapeKey escape(&keys);
    PopupWindow::Services services = kit.services();
    services.escapeKey = &escape;
    PopupWindow::Config config = fullWith(0);
    PopupWindow popup(config, services);
    // This popup needs its own services and does not come from make(), so its close has to be
    // counted here.
    QObject::connect(&popup, &PopupWindow::closed, [this] { ++closes; });
    QSignalSpy popupClosed(&popup, &PopupWindow::closed);
    // The real cursor goes far away from where the popup will open, or it could take Escape on
    // showing.
    QCursor::setPos(1500, 900);
    popup.move(100, 100);
    popup.show();
    // The popup takes no keyboard focus, so key events do not reach it by themselves. Escape has
    // to come through a grab, held only for as long as it is wanted.
    EXPECT_EQ(popup.focusPolicy(), Qt::NoFocus);
    EXPECT_FALSE(keys.isGrabbed(PopupEscapeKey::escapeKeyCode, 0)) << "Escape taken with the pointer elsewhere";

    pointer(popup, true);
    EXPECT_TRUE(keys.isGrabbed(PopupEscapeKey::escapeKeyCode, 0));
    // The bell opens the mute menu.
    PopupParts::muteButton(popup)->click();
    ASSERT_FALSE(PopupParts::muteMenu(popup)->isHidden());
    // With Shift it is another key and not the popup's.
    EXPECT_FALSE(keys.press(PopupEscapeKey::escapeKeyCode, CameraHotkey::shiftMask));

    // The first Escape closes the menu, the second the popup.
    ASSERT_TRUE(keys.press(PopupEscapeKey::escapeKeyCode, 0));
    // One press does one thing: the popup stays open while the menu goes, and Escape stays grabbed
    // for the second press.
    EXPECT_TRUE(PopupParts::muteMenu(popup)->isHidden());
    EXPECT_TRUE(popupClosed.isEmpty());
    ASSERT_TRUE(keys.press(PopupEscapeKey::escapeKeyCode, 0));
    EXPECT_EQ(popupClosed.count(), 1);
    EXPECT_EQ(closes, 1);
    EXPECT_FALSE(keys.isGrabbed(PopupEscapeKey::escapeKeyCode, 0)) << "Escape still taken after the popup closed";
}

TEST_F(PopupBehaviourTest, EscapeIsLetGoWhenThePointerLeavesAndWhileAQuestionOfThePopupRuns)
{
    FakeKeyGrabber keys;
    PopupEscapeKey escape(&keys);
    PopupWindow::Services services = kit.services();
    services.escapeKey = &escape;
    // Starts as true, so the check below also fails if the question was never asked.
    bool grabbedDuringQuestion = true;
    services.confirm = [&](QWidget*, const QString&) {
        grabbedDuringQuestion = keys.isGrabbed(PopupEscapeKey::escapeKeyCode, 0);
        // The question is answered with no, so the action does not run and the popup stays as it
        // was.
        return false;
    };
    PopupWindow::Config config = fullWith(0);
    CameraAction gate = PopupTestKit::action(QStringLiteral("Tor"));
    gate.confirmBeforeRun = true;
    config.order.actions = {gate};
    PopupWindow first(config, services);
    QSignalSpy firstClosed(&first, &PopupWindow::closed);
    PopupWindow second(fullWith(0), services);
    QSignalSpy secondClosed(&second, &PopupWindow::closed);
    QCursor::setPos(1500, 900);
    first.move(100, 100);
    second.move(700, 100);
    first.show();
    second.show();

    // From one popup straight onto the other: the grab stays, the press is
    // the second's.
    pointer(first, true);
    pointer(second, true);
    // The first popup's leave arrives after the second's enter. It must not release the grab,
    // which by now serves the second.
    pointer(first, false);
    EXPECT_TRUE(keys.isGrabbed(PopupEscapeKey::escapeKeyCode, 0));
    ASSERT_TRUE(keys.press(PopupEscapeKey::escapeKeyCode, 0));
    EXPECT_EQ(secondClosed.count(), 1);
    EXPECT_TRUE(firstClosed.isEmpty());
    // The second popup has closed and the pointer has left the first, so nobody wants the key any
    // more.
    EXPECT_FALSE(keys.isGrabbed(PopupEscapeKey::escapeKeyCode, 0));

    // The question box answers Escape itself.
    QCursor::setPos(first.mapToGlobal(QPoint(40, 40)));
    pointer(first, true);
    // first() below needs a list that is not empty.
    ASSERT_EQ(PopupParts::actionPill(first)->buttons().size(), 1);
    PopupParts::actionPill(first)->buttons().first().button->click();
    EXPECT_FALSE(grabbedDuringQuestion);
    // No new enter event was sent after the question, so the popup has to take the key back on its
    // own. For this the real cursor was set on it beforehand.
    EXPECT_TRUE(keys.isGrabbed(PopupEscapeKey::escapeKeyCode, 0)) << "not taken again after the question";
    QCursor::setPos(1500, 900);
    pointer(first, false);
    EXPECT_FALSE(keys.isGrabbed(PopupEscapeKey::escapeKeyCode, 0));
    EXPECT_FALSE(keys.press(PopupEscapeKey::escapeKeyCode, 0));
    EXPECT_TRUE(firstClosed.isEmpty());
    first.finishClose();
}

// --- Crop mode ---

TEST_F(PopupBehaviourTest, CropSaveNeedsAUsableSelectionAndEscapeCancels)
{
    CropSelectionWindow::Config config = PopupTestKit::crop(QSize(400, 300));
    std::optional<std::pair<CameraCrop, QSizeF>> saved;
    // A counter of its own that hides the fixture's, since this window is not a PopupWindow and
    // does not come from make().
    int closes = 0;
    config.onSave = [&](const CameraCrop& crop, QSizeF size) { saved = {crop, size}; };
    auto popup = std::make_unique<CropSelectionWindow>(config, kit.cropServices());
    QObject::connect(popup.get(), &CropSelectionWindow::closed, [&] { ++closes; });
    CropParts::editor(*popup)->setCropRect(QRectF(10, 10, 39, 100));
    // Calls the handler directly, past the button: the save itself has to refuse the 39 wide
    // selection, whatever state the button is in.
    CropParts::actionBar(*popup)->onSave();
    EXPECT_FALSE(saved.has_value());
    EXPECT_EQ(closes, 0) << "an unusable selection is not saved and the window stays";

    CropParts::editor(*popup)->setCropRect(QRectF(100, 50, 200, 150));
    // Qt ignores click() on a disabled button, so it is enabled by hand for the click to reach the
    // handler.
    CropParts::saveButton(*popup)->setEnabled(true);
    CropParts::saveButton(*popup)->click();
    ASSERT_TRUE(saved.has_value());
    // The crop is kept as a fraction of the picture: 100 of 400 gives 0.25. The size next to it
    // stays in the editor's own units, 200 by 150.
    EXPECT_DOUBLE_EQ(saved->first.x, 0.25);
    EXPECT_EQ(saved->second, QSizeF(200, 150));
    EXPECT_EQ(closes, 1);

    // Escape (with the pointer on the window, or as a key sent to it) and
    // "Abbrechen" cancel; the owner's close does not.
    FakeKeyGrabber keys;
    PopupEscapeKey escape(&keys);
    // One row for each way to close the window, with the number of cancels it should report. The
    // owner's close ends the window without one.
    const struct {
        const char* name;
        std::function<void(CropSelectionWindow&)> close;
        int cancels;
    } roads[] = {
        {"Escape with the pointer on it",
         [&keys](CropSelectionWindow& window) {
             // Entering the window is what makes it grab Escape, so the press that follows finds a
             // taker.
             const QPointF point(5, 5);
             QEnterEvent enter(point, point, window.mapToGlobal(point));
             QCoreApplication::sendEvent(&window, &enter);
             EXPECT_TRUE(keys.press(PopupEscapeKey::escapeKeyCode, 0));
         },
         1},
        {"Escape with the pointer resting where it opens",
         [&keys](CropSelectionWindow& window) {
             // The window opens under a resting cursor, and no enter event is sent by hand. The
             // grab comes through the event loop, so it has to be waited for.
             window.move(300, 200);
             QCursor::setPos(400, 300);
             window.show();
             EXPECT_TRUE(QTest::qWaitFor([&] { return keys.isGrabbed(PopupEscapeKey::escapeKeyCode, 0); }, 5000));
             EXPECT_TRUE(keys.press(PopupEscapeKey::escapeKeyCode, 0));
         },
         1},
        {"Escape sent to it", [](CropSelectionWindow& window) { QTest::keyClick(&window, Qt::Key_Escape); }, 1},
        {"Abbrechen", [](CropSelectionWindow& window) { CropParts::cancelButton(window)->click(); }, 1},
        {"closed by its owner", [](CropSelectionWindow& window) { window.closePopup(); }, 0},
    };
    for (const auto& road : roads) {
        SCOPED_TRACE(road.name);
        CropSelectionWindow::Config cancelConfig = PopupTestKit::crop();
        int cancels = 0;
        std::optional<CameraCrop> kept;
        cancelConfig.onCancel = [&] { ++cancels; };
        cancelConfig.onSave = [&](const CameraCrop& crop, QSizeF) { kept = crop; };
        CropSelectionWindow::Services services = kit.cropServices();
        services.escapeKey = &escape;
        auto cancelled = std::make_unique<CropSelectionWindow>(cancelConfig, services);
        QSignalSpy cancelledClosed(cancelled.get(), &CropSelectionWindow::closed);
        // A usable selection is in place on each road, so a close that saved it by mistake would
        // fill kept.
        CropParts::editor(*cancelled)->setCropRect(QRectF(100, 50, 200, 150));
        road.close(*cancelled);
        EXPECT_EQ(cancels, road.cancels);
        EXPECT_EQ(cancelledClosed.count(), 1);
        EXPECT_FALSE(kept.has_value());
        // The key object is shared by all rounds, so a grab left behind here would carry over into
        // the next one.
        EXPECT_FALSE(keys.isGrabbed(PopupEscapeKey::escapeKeyCode, 0)) << "Escape stays taken after the close";
    }
}

// --- Pictures: first frame, stills, stream notices ---

TEST_F(PopupBehaviourTest, AThumbnailIsTheFirstPictureAndStaysUntilTheVideoFadesIn)
{
    PopupWindow::Config config = fullWith(0);
    config.order.thumbnailDataURI = pngDataURI();
    auto popup = make(config);
    int ran = 0;
    popup->whenPictureShown(5, [&] { ++ran; });
    // The callback has run before the call returned: the thumbnail counts as the first picture,
    // even before the popup is shown.
    EXPECT_EQ(ran, 1);
    EXPECT_FALSE(PopupParts::stillView(*popup)->isHidden());

    popup->show();
    popup->startPlayback();
    // The player exists only once playback has got going, and players.last() needs it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !kit.playerLog.played.isEmpty(); }, 10000));
    kit.players.last()->deliverFrame(picture(Qt::blue));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !PopupParts::showsLoading(*popup); }, 10000));
    // Waited for separately, because the still stays underneath until the video has faded in and
    // goes later than the loading sign.
    EXPECT_TRUE(QTest::qWaitFor([&] { return PopupParts::stillView(*popup)->isHidden(); }, 10000));
}

TEST_F(PopupBehaviourTest, WaitersRunOnceAtTheFirstPictureOrAtTheirTimeout)
{
    auto popup = make(fullWith(0));
    int atPicture = 0;
    int atTimeout = 0;
    popup->whenPictureShown(10, [&] { ++atPicture; });
    // Playback has not begun, so no picture can come and only the timeout of 10 ms can run this
    // waiter.
    popup->whenPictureShown(0.01, [&] { ++atTimeout; });
    EXPECT_TRUE(QTest::qWaitFor([&] { return atTimeout == 1; }, 4000));
    EXPECT_EQ(atPicture, 0);
    popup->show();
    popup->startPlayback();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !kit.playerLog.played.isEmpty(); }, 10000));
    kit.players.last()->deliverFrame(picture(Qt::blue));
    ASSERT_TRUE(QTest::qWaitFor([&] { return atPicture > 0; }, 10000));
    EXPECT_EQ(atPicture, 1);
    // The waiter that timed out is used up and does not run again when the picture comes.
    EXPECT_EQ(atTimeout, 1);
}

TEST_F(PopupBehaviourTest, WithoutAPictureStillsReplaceTheVideoUntilItStarts)
{
    PopupWindow::Config config = fullWith(0);
    QList<std::function<void(std::optional<QImage>)>> fetches;
    // Keeps each completion instead of calling it, so the case decides when a fetch ends and can
    // look at the popup while one is in flight.
    config.order.snapshotSource = [&](QObject*, std::function<void(std::optional<QImage>)> done) {
        fetches << std::move(done);
    };
    WatchedTimers timers;
    kit.timers = &timers;
    PopupWindow::Services services = kit.services();
    // No frame is delivered at first, so the wait for a picture, the second value, is cut to 50 ms
    // to bring the stills on quickly.
    services.watchdogTiming = LiveVideoView::WatchdogTiming{10ms, 50ms, 60'000ms, 5};
    PopupWindow popup(config, services);
    QObject::connect(&popup, &PopupWindow::closed, [this] { ++closes; });
    popup.show();
    popup.startPlayback();
    ASSERT_TRUE(QTest::qWaitFor([&] { return stillsRun(timers); }, 10000));
    EXPECT_FALSE(PopupParts::showsLoading(popup));
    EXPECT_FALSE(PopupParts::stillsNotice(popup)->isHidden());
    EXPECT_EQ(PopupParts::stillsNotice(popup)->text(), PopupWindow::stillsText);
    // This notice stays for as long as the stills do, unlike the one for an unreachable stream,
    // which has its hiding planned from the start.
    EXPECT_FALSE(PopupParts::stillsNotice(popup)->hasPendingHide());
    // The first fetch runs at once; the next waits while one is in flight.
    ASSERT_EQ(fetches.size(), 1);
    // Waiting for one more turn of the timer shows that it came round while the fetch was open and
    // did not start another.
    const int turns = stillsTurns(timers);
    ASSERT_TRUE(QTest::qWaitFor([&] { return stillsTurns(timers) > turns; }, 10000)) << "the stills timer turned";
    EXPECT_EQ(fetches.size(), 1);
    // The completion is taken off the list before it is called, so a size of 1 further down can
    // only be a new fetch.
    fetches.takeFirst()(picture(Qt::green));
    EXPECT_TRUE(PopupParts::showsPicture(popup));
    EXPECT_EQ(PopupParts::stillView(popup)->image().pixelColor(0, 0), QColor(Qt::green));
    ASSERT_TRUE(QTest::qWaitFor([&] { return fetches.size() == 1; }, 10000));
    // Nothing came back: the last still stays.
    fetches.takeFirst()(std::nullopt);
    EXPECT_EQ(PopupParts::stillView(popup)->image().pixelColor(0, 0), QColor(Qt::green));

    // The video starts late and replaces the stills.
    kit.players.last()->deliverFrame(picture(Qt::blue));
    // The first frame ends the stills: their timer stops and their notice goes.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !stillsRun(timers); }, 10000));
    EXPECT_TRUE(PopupParts::stillsNotice(popup)->isHidden());
}

TEST_F(PopupBehaviourTest, ALateSnapshotAfterCloseTouchesNothing)
{
    PopupWindow::Config config = fullWith(0);
    std::function<void(std::optional<QImage>)> pending;
    config.order.snapshotSource = [&](QObject*, std::function<void(std::optional<QImage>)> done) {
        // Held back so that it can be called twice, once after the close and once after the window
        // is destroyed.
        pending = std::move(done);
    };
    PopupWindow::Services services = kit.services();
    services.watchdogTiming = LiveVideoView::WatchdogTiming{10ms, 50ms, 60'000ms, 5};
    auto popup = std::make_unique<PopupWindow>(config, services);
    popup->show();
    popup->startPlayback();
    // An empty std::function reads as false, so this waits until the popup has asked for its first
    // still.
    ASSERT_TRUE(QTest::qWaitFor([&] { return bool(pending); }, 10000));
    popup->finishClose();
    pending(picture(Qt::green));
    // The popup was closed before the picture came, so the picture is dropped although the window
    // still exists.
    EXPECT_TRUE(PopupParts::stillView(*popup)->image().isNull());
    popup.reset();
    pending(picture(Qt::green)); // the window is gone: nothing happens
}

TEST_F(PopupBehaviourTest, AnUnreachableStreamShowsItsNoticeForAWhile)
{
    // An empty answer means that the router has no address for the stream, so there is nothing to
    // play.
    kit.router.streamAnswer = [](const QString&) { return std::optional<QString>(); };
    auto popup = make(fullWith(0));
    popup->show();
    popup->startPlayback();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !PopupParts::streamNotice(*popup)->isHidden(); }, 10000));
    EXPECT_EQ(PopupParts::streamNotice(*popup)->text(), LiveStream::unavailableText);
    // The notice already has its hiding planned, so it goes without the stream having to recover.
    EXPECT_TRUE(PopupParts::streamNotice(*popup)->hasPendingHide());
    EXPECT_FALSE(PopupParts::showsLoading(*popup));
    EXPECT_TRUE(PopupParts::loadingLabel(*popup)->isHidden());
}

TEST_F(PopupBehaviourTest, TwoNoticesAtOnceAreSaidTogetherSoTheFirstIsNotCutShort)
{
    // A screen reader says a notice by its accessible name as it appears,
    // and cuts one alert short for the next.
    auto popup = make(fullWith(0));
    popup->show();
    PopupParts::streamNotice(*popup)->show(LiveStream::unavailableText, false);
    PopupParts::stillsNotice(*popup)->show(PopupWindow::stillsText, true);
    // The first notice appeared alone, so its name holds its own text only. The second one's name
    // has to carry both.
    EXPECT_EQ(PopupParts::streamNotice(*popup)->accessibleName(), LiveStream::unavailableText);
    const QString second = PopupParts::stillsNotice(*popup)->accessibleName();
    EXPECT_TRUE(second.contains(LiveStream::unavailableText)) << second.toStdString();
    EXPECT_TRUE(second.contains(PopupWindow::stillsText)) << second.toStdString();
    // With the other gone, a notice is said alone.
    PopupParts::streamNotice(*popup)->hide();
    PopupParts::stillsNotice(*popup)->show(PopupWindow::stillsAV1Text, true);
    EXPECT_EQ(PopupParts::stillsNotice(*popup)->accessibleName(), PopupWindow::stillsAV1Text);
    popup->finishClose();
}

// --- Actions ---

class PopupActionTest : public PopupBehaviourTest {
protected:
    // Makes a popup with a single action whose services only write down what they are asked. A
    // request stays open until the case calls its completion.
    std::unique_ptr<PopupWindow> makeWith(const CameraAction& action, bool confirmAnswer = true)
    {
        PopupWindow::Config config = fullWith(0);
        config.order.overlay = PopupTestKit::overlay(true, false);
        config.order.actions = {action};
        PopupWindow::Services services = kit.services();
        services.triggerAction = [this](const CameraAction& sent, QObject*, CameraActionRunner::Completion done) {
            requests << sent.title;
            completions << std::move(done);
        };
        services.playAnnouncement = [this](const QUuid& sound, const QUuid&) -> std::optional<PlayStart> {
            // The result is read at the click, so a case can change soundResult beforehand.
            announcements << sound;
            return soundResult;
        };
        // The answer is captured by value, as the parameter is gone by the time the question is
        // asked.
        services.confirm = [this, confirmAnswer](QWidget*, const QString& title) {
            questions << title;
            return confirmAnswer;
        };
        auto popup = std::make_unique<PopupWindow>(config, services);
        QObject::connect(popup.get(), &PopupWindow::closed, [this] { ++closes; });
        return popup;
    }

    // Expects a popup with at least one action, as makeWith() gives it.
    CircleIconButton* button(PopupWindow& popup) { return PopupParts::actionPill(popup)->buttons().first().button; }

    QStringList requests;
    // Requests still waiting for their result. They belong to the fixture and can therefore
    // outlast the popup that sent them.
    QList<CameraActionRunner::Completion> completions;
    QList<QUuid> announcements;
    QStringList questions;
    std::optional<PlayStart> soundResult = PlayStart::started;
};

TEST_F(PopupActionTest, AConfirmationAnsweredWithCancelRunsNothing)
{
    // The spaces and the line break around the title must not show up in the question, which asks
    // for "Tor" alone.
    CameraAction action = PopupTestKit::action(QStringLiteral(" Tor \n"));
    action.confirmBeforeRun = true;
    action.soundId = QUuid::createUuid();
    auto popup = makeWith(action, false);
    button(*popup)->click();
    EXPECT_EQ(questions, QStringList{QStringLiteral("Tor")});
    EXPECT_TRUE(requests.isEmpty());
    // The sound waits for the answer as well; a no stops both it and the request.
    EXPECT_TRUE(announcements.isEmpty());
    EXPECT_FALSE(popup->isHeldOpen());
}

TEST_F(PopupActionTest, ASoundOnlyButtonShowsWhyItCouldNotPlay)
{
    struct Row {
        // An empty result stands for no answer from the player at all and is shown with the same
        // text as notSetUp.
        std::optional<PlayStart> result;
        std::optional<QString> error;
    };
    const Row rows[] = {
        {PlayStart::started, std::nullopt},
        {PlayStart::busy, QStringLiteral("Es wird gerade gesprochen.")},
        {PlayStart::fileMissing, QStringLiteral("Die Datei der Ansage fehlt.")},
        {PlayStart::notSetUp, QStringLiteral("Ton nicht verfügbar.")},
        {std::nullopt, QStringLiteral("Ton nicht verfügbar.")},
    };
    for (const Row& row : rows) {
        soundResult = row.result;
        CameraAction action = PopupTestKit::action(QStringLiteral("Gong"));
        // Without an address the action consists of its sound alone: no request goes out, and the
        // sound's result decides what the button shows.
        action.url.clear();
        action.soundId = QUuid::createUuid();
        auto popup = makeWith(action);
        CircleIconButton* target = button(*popup);
        target->click();
        EXPECT_TRUE(requests.isEmpty());
        // The reason is put after the title, as in "Gong: Es wird gerade gesprochen." A sound that
        // started leaves the title as it is.
        EXPECT_EQ(target->toolTip(), row.error ? QStringLiteral("Gong: ") + *row.error : QStringLiteral("Gong"));
        EXPECT_EQ(target->currentTint(), row.error ? QColor(0xFF, 0x95, 0x00) : QColor(0x34, 0xC7, 0x59));
    }
}

TEST_F(PopupActionTest, AFailedRequestIsLoggedAndShownOnItsButton)
{
    CameraAction action = PopupTestKit::action(QStringLiteral("Licht"));
    action.soundId = QUuid::createUuid();
    auto popup = makeWith(action);
    QSignalSpy popupClosed(popup.get(), &PopupWindow::closed);
    CircleIconButton* target = button(*popup);
    target->click();
    EXPECT_EQ(requests, QStringList{QStringLiteral("Licht")});
    EXPECT_EQ(announcements.size(), 1); // started, but only the request's result shows
    // While the request is open the button is disabled and drawn at half opacity, so it cannot be
    // pressed a second time.
    EXPECT_FALSE(target->isEnabled());
    EXPECT_DOUBLE_EQ(target->drawnOpacity(), 0.5);

    const CameraActionError error = CameraActionError::httpStatus(500);
    QStringList logged;
    // Qt takes a plain function as its message handler, so the lambda cannot capture anything and
    // reaches the list through this static pointer.
    static QStringList* sink = nullptr;
    sink = &logged;
    const QtMessageHandler previous = qInstallMessageHandler(
        [](QtMsgType, const QMessageLogContext&, const QString& message) { sink->append(message); });
    completions.takeFirst()(CameraActionRunner::Result(error));
    // The old handler goes back at once, before logged goes out of scope, since sink would then
    // point to nothing.
    qInstallMessageHandler(previous);
    ASSERT_EQ(logged.size(), 1);
    EXPECT_EQ(logged[0], QStringLiteral("Camera action \"Licht\" failed: ") + error.errorDescription());
    EXPECT_EQ(target->toolTip(), QStringLiteral("Licht: ") + error.errorDescription());
    // A failed request leaves the popup open, so its button can show the reason.
    EXPECT_TRUE(popupClosed.isEmpty());
}

TEST_F(PopupActionTest, ALateActionResultAfterTheButtonIsGoneTouchesNothing)
{
    auto popup = makeWith(PopupTestKit::action(QStringLiteral("Tür")));
    button(*popup)->click();
    ASSERT_EQ(completions.size(), 1);
    popup.reset();
    // There is nothing left to check afterwards: the case passes if the completion notices that
    // its button is gone and does not reach for it.
    completions.takeFirst()(CameraActionRunner::Result(200));
}

// --- Menus ---

TEST_F(PopupBehaviourTest, TheMuteButtonTogglesItsMenuWhichHoldsThePopupOpen)
{
    PopupWindow::Config config = fullWith(0);
    config.order.overlay = PopupTestKit::overlay(true, false);
    int settingsOpened = 0;
    config.order.overlay.onOpenSettings = [&] { ++settingsOpened; };
    auto popup = make(config);
    // Set by hand to act as an open talk menu, which the mute menu then has to close.
    kit.talk->menuVisible = true;
    PopupParts::muteButton(*popup)->click();
    EXPECT_FALSE(PopupParts::muteMenu(*popup)->isHidden());
    EXPECT_FALSE(kit.talk->menuVisible); // opening one menu closes the other
    EXPECT_TRUE(popup->isHeldOpen());
    // The other direction: talk reports that its menu has opened, and the mute menu gives way.
    kit.talk->onMenuOpened();
    EXPECT_TRUE(PopupParts::muteMenu(*popup)->isHidden());
    PopupParts::muteButton(*popup)->click();
    PopupParts::settingsButton(*popup)->click();
    EXPECT_TRUE(PopupParts::muteMenu(*popup)->isHidden());
    EXPECT_EQ(settingsOpened, 1);
    // The open menu held the popup, so with it closed nothing does any more.
    EXPECT_FALSE(popup->isHeldOpen());
}

// --- The real thing ---

TEST(PopupPlayback, PlaysTheLoopbackStreamAndPaintsItsPictures)
{
    if (!RtspTestSource::isAvailable())
        GTEST_SKIP() << "the RTSP source program was not built";
    ScreenGrab::ensureApplication();
    RtspTestSource source;
    QString error;
    ASSERT_TRUE(source.start({}, &error)) << error.toStdString();
    FakeConnectionRouter router;
    TunnelController tunnel;
    // The players made by the factory use these threads by reference, so they are declared before
    // the popup and outlive it. The same goes for the timers, router, tunnel and desktop passed as
    // pointers.
    DecodeThreads threads;
    TestDesktopWindow desktop;
    QtTimers timers;
    PopupWindow::Services services;
    services.timers = &timers;
    services.router = &router;
    services.tunnel = &tunnel;
    services.playerFactory = [&threads] { return std::make_unique<FfmpegVideoPlayer>(threads); };
    services.desktop = &desktop;
    // The wait for a picture is as long as 20 s, so a slow start of the real stream does not turn
    // into stills.
    services.watchdogTiming = LiveVideoView::WatchdogTiming{100ms, 20'000ms, 60'000ms, 5};
    PopupWindow::Config config = PopupTestKit::full(QSize(320, 180));
    config.order.streamURL = source.url(QStringLiteral("/h264"));
    PopupWindow popup(config, services);
    popup.show();
    popup.startPlayback();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !PopupParts::showsLoading(popup); }, 20'000));
    // The picture is grabbed only once the still is out of the way, so that the colours counted
    // are the video's.
    ASSERT_TRUE(QTest::qWaitFor([&] { return PopupParts::stillView(popup)->isHidden(); }, 10000));
    EXPECT_TRUE(PopupParts::showsPicture(popup));
    const QImage shot = popup.videoView()->grab().toImage();
    // A painted test picture: many colours, not a black or flat area.
    EXPECT_GT(ScreenGrab::distinctColours(shot, shot.rect()), 50);
    popup.finishClose();
}

TEST(PopupPlayback, AStreamThatAnswersOnlyAfterTheStillsCameStillReplacesThem)
{
    if (!RtspTestSource::isAvailable())
        GTEST_SKIP() << "the RTSP source program was not built";
    ScreenGrab::ensureApplication();
    RtspTestSource source;
    QString error;
    ASSERT_TRUE(source.start({}, &error)) << error.toStdString();
    // The camera takes the stream request but leaves it unanswered, longer
    // than the player waits for an answer.
    HeldTcpRelay camera(source.port());
    // The relay sits between the player and the source and holds the answers back until release()
    // is called. The stream's address therefore names the relay's port, not the source's.
    ASSERT_TRUE(camera.listen());
    FakeConnectionRouter router;
    TunnelController tunnel;
    DecodeThreads threads;
    TestDesktopWindow desktop;
    WatchedTimers timers;
    PopupWindow::Services services;
    services.timers = &timers;
    services.router = &router;
    services.tunnel = &tunnel;
    services.playerFactory = [&threads] { return std::make_unique<FfmpegVideoPlayer>(threads); };
    services.desktop = &desktop;
    // Stills after 1 s; a late picture is looked for during the usual 120 s.
    services.watchdogTiming = LiveVideoView::WatchdogTiming{100ms, 1'000ms, 120'000ms, 5};
    PopupWindow::Config config = PopupTestKit::full(QSize(320, 180));
    config.order.streamURL = QStringLiteral("rtsp://127.0.0.1:%1/h264").arg(camera.port());
    config.order.snapshotSource = [](QObject*, std::function<void(std::optional<QImage>)> done) {
        // Answers within the call, so a still is there as soon as it is asked for.
        done(picture(Qt::green));
    };
    PopupWindow popup(config, services);
    popup.show();
    popup.startPlayback();

    ASSERT_TRUE(QTest::qWaitFor([&] { return stillsRun(timers); }, 20'000)) << "no stills came";
    EXPECT_EQ(PopupParts::stillsNotice(popup)->text(), PopupWindow::stillsText);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !PopupParts::stillView(popup)->isHidden(); }, 10'000));
    // The player gave up on its unanswered request while the stills showed.
    ASSERT_TRUE(QTest::qWaitFor([&] { return camera.clientsGivenUp() >= 1; }, 60'000))
        << "the player still waits for its first answer";
    // The player giving up does not end the stills. From here on only a new attempt can bring the
    // video, which is what the case is about.
    EXPECT_TRUE(stillsRun(timers));

    // The camera answers from now on: its video replaces the stills.
    camera.release();
    // The stills stop only when a picture of the stream has arrived, so this waits for a later
    // connection of the player to succeed.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !stillsRun(timers); }, 60'000))
        << "the popup stayed on stills while the camera served its stream";
    EXPECT_TRUE(PopupParts::stillsNotice(popup)->isHidden());
    ASSERT_TRUE(QTest::qWaitFor([&] { return PopupParts::stillView(popup)->isHidden(); }, 10'000));
    // The still was one flat green, so many colours can only come from the live video.
    const QImage shot = popup.videoView()->grab().toImage();
    EXPECT_GT(ScreenGrab::distinctColours(shot, shot.rect()), 50) << "no live picture painted";
    popup.finishClose();
}

TEST(PopupPlayback, AStreamWhosePicturesStopShowsStillsUntilTheyComeBack)
{
    if (!RtspTestSource::isAvailable())
        GTEST_SKIP() << "the RTSP source program was not built";
    ScreenGrab::ensureApplication();
    RtspTestSource source;
    QString error;
    ASSERT_TRUE(source.start({}, &error)) << error.toStdString();
    FakeConnectionRouter router;
    TunnelController tunnel;
    DecodeThreads threads;
    TestDesktopWindow desktop;
    WatchedTimers timers;
    PopupWindow::Services services;
    services.timers = &timers;
    services.router = &router;
    services.tunnel = &tunnel;
    services.playerFactory = [&threads] { return std::make_unique<FfmpegVideoPlayer>(threads); };
    services.desktop = &desktop;
    // A picture wait of 2 s instead of 10; a stop is told after 0.5 s.
    services.watchdogTiming = LiveVideoView::WatchdogTiming{100ms, 2'000ms, 60'000ms, 5, 500ms};
    PopupWindow::Config config = PopupTestKit::full(QSize(320, 180));
    config.order.streamURL = source.url(QStringLiteral("/h264"));
    int fetches = 0;
    config.order.snapshotSource = [&](QObject*, std::function<void(std::optional<QImage>)> done) {
        // Counts the requests for a still, so the end of the case can show that none came after
        // the video returned.
        ++fetches;
        done(picture(Qt::green));
    };
    PopupWindow popup(config, services);
    popup.show();
    popup.startPlayback();
    // The video's first picture has faded in over the still.
    ASSERT_TRUE(QTest::qWaitFor([&] { return PopupParts::stillView(popup)->isHidden(); }, 20'000));
    ASSERT_TRUE(PopupParts::showsPicture(popup));
    // The starting point has to be plain live video. With stills already running, the checks after
    // the pause would prove nothing.
    ASSERT_FALSE(stillsRun(timers));

    // The camera's pictures stop; the connection stays. The popup says so
    // at once (the chip greys), and that the picture stopped, not that the
    // stream cannot be played.
    ASSERT_NE(PopupParts::chip(popup), nullptr);
    // Only the pictures stop, so the player sees no lost connection; their absence is all the
    // popup has to go by.
    ASSERT_TRUE(source.pauseFeed());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !PopupParts::stillsNotice(popup)->isHidden(); }, 10'000))
        << "a stream without new pictures still looks live";
    // The notice comes in two stages: first that the picture has stopped, after 0.5 s, then the
    // text for stills once the wait of 2 s is over. The wait above returns in the gap between
    // them.
    EXPECT_EQ(PopupParts::stillsNotice(popup)->text(), PopupWindow::stoppedText);
    EXPECT_TRUE(PopupParts::chip(popup)->isStale());
    ASSERT_TRUE(QTest::qWaitFor([&] { return stillsRun(timers); }, 10'000))
        << "no stills replaced the standing picture";
    EXPECT_FALSE(PopupParts::stillsNotice(popup)->isHidden());
    EXPECT_EQ(PopupParts::stillsNotice(popup)->text(), PopupWindow::stillsStalledText);
    EXPECT_TRUE(PopupParts::chip(popup)->isStale());
    EXPECT_GE(fetches, 1);
    EXPECT_FALSE(PopupParts::stillView(popup)->isHidden());
    // The green still has replaced the last video picture, which would otherwise go on looking
    // live.
    EXPECT_EQ(PopupParts::stillView(popup)->image().pixelColor(0, 0), QColor(Qt::green));

    // They come back: the video replaces the stills.
    ASSERT_TRUE(source.resumeFeed());
    // The timer stops when new pictures arrive on the same stream; the popup is not started again
    // for it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !stillsRun(timers); }, 10'000))
        << "the popup stayed on stills after the stream came back";
    EXPECT_TRUE(PopupParts::stillsNotice(popup)->isHidden());
    EXPECT_FALSE(PopupParts::chip(popup)->isStale());
    ASSERT_TRUE(QTest::qWaitFor([&] { return PopupParts::stillView(popup)->isHidden(); }, 10000));
    // Nothing is left to fetch another still: the fallback's timer, which
    // asks every second, is gone, and no turn came since it stopped.
    const int fetchesAtResume = fetches;
    // Both counts are read only after the still has faded out, so a fetch made during the return
    // does not count.
    const int turnsAtResume = stillsTurns(timers);
    // Lets a turn that is already due run now, so that a timer left behind would show in the
    // counts below.
    QCoreApplication::processEvents();
    EXPECT_FALSE(stillsRun(timers)) << "stills were still fetched after the video came back";
    EXPECT_EQ(stillsTurns(timers), turnsAtResume);
    EXPECT_EQ(fetches, fetchesAtResume);
    popup.finishClose();
}
