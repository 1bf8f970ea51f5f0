#include "Services/Popup/PopupAutoClose.h"

#include "FakeClock.h"
#include "Support/FakeTimers.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

// An auto-close in virtual time that counts its closes.
class PopupAutoCloseTest : public ::testing::Test {
protected:
    std::unique_ptr<PopupAutoClose> make(PopupAutoClose::Kind kind, double seconds)
    {
        auto made = std::make_unique<PopupAutoClose>(
            PopupAutoClose::Environment{&timers, clock.function(), [this] { return talking; }, [this] { ++closes; }},
            kind == PopupAutoClose::Kind::miniatureClock ? kind : PopupAutoClose::Kind::countdown);
        made->begin(kind, seconds);
        return made;
    }

    FakeClock clock;
    FakeTimers timers{clock};
    bool talking = false;
    int closes = 0;
};

} // namespace

TEST_F(PopupAutoCloseTest, AFullPopupsDeadlineStaysWhileThePointerRestsOnIt)
{
    auto autoClose = make(PopupAutoClose::Kind::countdown, 10);
    const Date deadline = clock.now().addingSeconds(10);
    timers.advance(4);
    autoClose->setPointerInside(true);
    EXPECT_FALSE(autoClose->isTimerActive());
    timers.advance(3);
    // Left before the deadline: the rest of the time counts.
    autoClose->setPointerInside(false);
    EXPECT_EQ(autoClose->deadline(), deadline);
    timers.advance(2.9);
    EXPECT_EQ(closes, 0);
    timers.advance(0.2);
    EXPECT_EQ(closes, 1);

    // Left after the deadline: it closes at once.
    autoClose = make(PopupAutoClose::Kind::countdown, 10);
    autoClose->setPointerInside(true);
    timers.advance(30);
    EXPECT_EQ(closes, 1);
    autoClose->setPointerInside(false);
    EXPECT_EQ(closes, 2);
}

TEST_F(PopupAutoCloseTest, AHeldFullPopupClosesAfterTheHoldOnlyWhenThePointerIsElsewhere)
{
    for (const bool pointerBackOnIt : {false, true}) {
        SCOPED_TRACE(pointerBackOnIt);
        closes = 0;
        auto autoClose = make(PopupAutoClose::Kind::countdown, 10);
        autoClose->setPointerInside(true);
        autoClose->setHeld(true);
        // The pointer goes to the question: no count-down while it runs.
        autoClose->setPointerInside(false);
        EXPECT_FALSE(autoClose->isTimerActive());
        timers.advance(20);
        EXPECT_EQ(closes, 0);
        // The hold ends: the pointer is told first, then the hold.
        autoClose->setPointerInside(pointerBackOnIt);
        autoClose->setHeld(false);
        EXPECT_EQ(closes, pointerBackOnIt ? 0 : 1);
    }
}

TEST_F(PopupAutoCloseTest, ATimeOfZeroNeverClosesAndARestartStartsOver)
{
    auto autoClose = make(PopupAutoClose::Kind::countdown, 0);
    EXPECT_FALSE(autoClose->deadline().has_value());
    timers.advance(3600);
    EXPECT_EQ(closes, 0);
    autoClose->restart(20);
    EXPECT_EQ(autoClose->seconds(), 20);
    EXPECT_EQ(autoClose->deadline(), clock.now().addingSeconds(20));
    timers.advance(19.9);
    autoClose->restart(20);
    timers.advance(19.9);
    EXPECT_EQ(closes, 0);
    timers.advance(0.2);
    EXPECT_EQ(closes, 1);
}

TEST_F(PopupAutoCloseTest, TalkAtTheDeadlineAddsFiveSecondsAgainAndAgain)
{
    for (const auto kind : {PopupAutoClose::Kind::countdown, PopupAutoClose::Kind::miniatureClock}) {
        SCOPED_TRACE(int(kind));
        closes = 0;
        talking = true;
        auto autoClose = make(kind, 2);
        autoClose->startClock();
        timers.advance(2 + 5 + 5 + 4.9);
        EXPECT_EQ(closes, 0);
        talking = false;
        timers.advance(0.2);
        EXPECT_EQ(closes, 1);
    }
}

TEST_F(PopupAutoCloseTest, AMiniaturesClockRunsOnceStartedAndPausesWithTheTimeLeft)
{
    auto autoClose = make(PopupAutoClose::Kind::miniatureClock, 10);
    ASSERT_TRUE(autoClose->clock().has_value());
    EXPECT_FALSE(autoClose->clock()->isEnabled());
    // Before the clock runs, a new event only changes the time to come.
    autoClose->restart(12);
    timers.advance(100);
    EXPECT_FALSE(autoClose->isTimerActive());
    autoClose->startClock();
    autoClose->startClock();
    EXPECT_EQ(autoClose->clock()->deadline(), clock.now().addingSeconds(12));

    timers.advance(4);
    autoClose->setPaused(true);
    EXPECT_EQ(autoClose->clock()->pausedRemaining(), 8.0);
    timers.advance(60);
    // A hold keeps it paused when the presenter lets go.
    autoClose->setHeld(true);
    autoClose->setPaused(false);
    timers.advance(60);
    EXPECT_EQ(closes, 0);
    autoClose->setHeld(false);
    EXPECT_EQ(autoClose->clock()->deadline(), clock.now().addingSeconds(8));
    timers.advance(8.1);
    EXPECT_EQ(closes, 1);
}

TEST_F(PopupAutoCloseTest, NothingClosesACropSelectionOrAPopupThatStopped)
{
    auto crop = make(PopupAutoClose::Kind::never, 10);
    crop->restart(10);
    crop->setHeld(true);
    crop->setHeld(false);
    crop->setPointerInside(false);
    timers.advance(60);
    EXPECT_EQ(closes, 0);

    for (const auto kind : {PopupAutoClose::Kind::countdown, PopupAutoClose::Kind::miniatureClock}) {
        auto stopped = make(kind, 10);
        stopped->startClock();
        stopped->stop();
        stopped->setHeld(true);
        stopped->setHeld(false);
        stopped->setPointerInside(false);
        stopped->setPaused(true);
        stopped->setPaused(false);
        timers.advance(60);
    }
    EXPECT_EQ(closes, 0);
    EXPECT_TRUE(timers.pendingCount() == 0);
}
