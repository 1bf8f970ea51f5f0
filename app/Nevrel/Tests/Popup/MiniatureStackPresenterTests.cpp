#include "MiniatureFakes.h"

#include "Services/Popup/MiniatureMotion.h"
#include "Views/Popup/MiniatureStackPresenter.h"

#include <gtest/gtest.h>

#include <QRandomGenerator>

#include <map>

namespace {

using Presenter = MiniatureStackPresenter;
const Size fullSize{400, 300};

class MiniaturePresenterTest : public ::testing::Test {
protected:
    MiniaturePresenterTest()
    {
        env.side = PopupAnchor::Horizontal::trailing;
        env.visible = Rect(0, 0, 1200, 800);
        env.screenFrame = Rect(0, 0, 1200, 840);
        env.margin = 10;
        env.volume = 0.4;
        Presenter::Platform platform;
        platform.clock = clock.function();
        platform.pointer = [this] { return pointer; };
        platform.reduceMotion = [this] { return reduceMotion; };
        platform.animator = &animator;
        platform.timers = &timers;
        platform.makeIndicator = [this](PopupAnchor::Horizontal side) {
            auto indicator = std::make_shared<FakeIndicator>(side);
            indicators.push_back(indicator.get());
            keptIndicators.push_back(indicator);
            return std::shared_ptr<MiniatureIndicator>(indicator);
        };
        presenter = std::make_unique<Presenter>([this] { return env; }, platform,
                                                [this](const QUuid& id) {
                                                    const auto found = cards.find(id);
                                                    return found != cards.end() ? &found->second : nullptr;
                                                });
    }

    // Adds a miniature; the window reports its close to the presenter
    // as the controller would.
    FakeMiniatureWindow* add(bool atOnce = true, double autoClose = 10)
    {
        auto window = std::make_shared<FakeMiniatureWindow>();
        windows.push_back(window);
        FakeMiniatureWindow* raw = window.get();
        raw->clockSource = &clock;
        raw->autoCloseSeconds = autoClose;
        const QUuid id = QUuid::createUuid();
        raw->onClosed = [this, id] {
            if (presenter->contains(id))
                presenter->remove(id);
            cards.erase(id);
        };
        ids.append(id);
        cards[id];
        presenter->add(id, std::move(window), fullSize, atOnce);
        return raw;
    }
    // Ends every running slide and move.
    void settleAll(const QList<FakeMiniatureWindow*>& windows)
    {
        for (auto* w : windows)
            w->endSlide();
        animator.finishAll();
    }
    void pointAt(const Rect& r) { pointer = Point{r.midX(), r.midY()}; }
    void pointAway() { pointer = Point{-500, -500}; }
    MiniaturePhase phase(int i) const { return *presenter->phase(ids.at(i)); }

    FakeClock clock;
    FakeTimers timers{clock};
    FakeAnimator animator;
    Point pointer{-500, -500};
    bool reduceMotion = false;
    Presenter::Environment env;
    std::vector<FakeIndicator*> indicators;
    std::vector<std::shared_ptr<FakeIndicator>> keptIndicators;
    QList<QUuid> ids;
    std::vector<std::shared_ptr<FakeMiniatureWindow>> windows;
    // Each miniature's card, held as the controller holds it on the popup's entry.
    std::map<QUuid, Presenter::Card> cards;
    std::unique_ptr<Presenter> presenter;
};

TEST(MiniatureMotionTest, CurvesAndRamps)
{
    EXPECT_NEAR(MiniatureMotion::move().valueForProgress(0.5), 0.5, 0.01);
    EXPECT_LT(MiniatureMotion::move().valueForProgress(0.1), 0.1);
    // Slide in starts fast, slide out starts slowly.
    EXPECT_GT(MiniatureMotion::slideIn().valueForProgress(0.2), 0.5);
    EXPECT_LT(MiniatureMotion::slideOut().valueForProgress(0.3), 0.1);
    for (const auto* curve : {&MiniatureMotion::slideIn(), &MiniatureMotion::slideOut(), &MiniatureMotion::move()})
        EXPECT_NEAR(curve->valueForProgress(1.0), 1.0, 1e-6);

    using M = MiniatureMotion::VolumeMoment;
    struct Case {
        M moment;
        bool reduce;
        double ramp;
    };
    for (const Case& c : {Case{M::added, false, 0}, Case{M::settingChanged, false, 0}, Case{M::expanding, false, 0.3},
                          Case{M::expanding, true, 0}, Case{M::expandedBefore, true, 0.3},
                          Case{M::collapsing, false, 0.3}, Case{M::collapsing, true, 0}})
        EXPECT_DOUBLE_EQ(MiniatureMotion::volumeRampFor(c.moment, c.reduce), c.ramp) << int(c.moment) << c.reduce;

    EXPECT_EQ(MiniatureMotion::panelFrame(Rect(10, 20, 200, 150)), Rect(-2, 8, 224, 174));
    EXPECT_FALSE(MiniatureMotion::animatesPlacement(false, false, true, Rect(0, 0, 1, 1), Rect(0, 0, 1, 1)));
    EXPECT_FALSE(MiniatureMotion::animatesPlacement(false, true, true, Rect(0, 0, 1, 1), Rect(0, 0, 2, 1)));
    EXPECT_FALSE(MiniatureMotion::animatesPlacement(false, false, false, Rect(0, 0, 1, 1), Rect(0, 0, 2, 1)));
    EXPECT_TRUE(MiniatureMotion::animatesPlacement(false, false, true, Rect(0, 0, 1, 1), Rect(0, 0, 2, 1)));
}

TEST_F(MiniaturePresenterTest, EventPopupWaitsForPictureThenSlidesInAndStartsItsClock)
{
    FakeMiniatureWindow* w = add(false);
    const QUuid id = ids.first();
    EXPECT_TRUE(presenter->contains(id));
    EXPECT_EQ(w->zoomReferenceWidth, 400.0);
    ASSERT_EQ(w->volumes.size(), 1);
    EXPECT_DOUBLE_EQ(w->volumes.first().volume, 0.4);
    EXPECT_DOUBLE_EQ(w->volumes.first().ramp, 0.0);
    EXPECT_EQ(w->rect.width(), 200);
    EXPECT_EQ(indicators.front()->rect, MiniatureMotion::panelFrame(w->rect));
    EXPECT_TRUE(w->visible && w->ignoresMouse && indicators.front()->front);
    EXPECT_TRUE(presenter->isWaitingForPicture(id));
    EXPECT_DOUBLE_EQ(w->pictureTimeout, 3.0);
    EXPECT_FALSE(w->clockStarted);
    EXPECT_TRUE(presenter->isTicking());

    w->showPicture();
    EXPECT_FALSE(presenter->isWaitingForPicture(id));
    EXPECT_TRUE(w->clockStarted);
    EXPECT_TRUE(presenter->isSlidingIn(id));
    ASSERT_EQ(w->slides, QList<bool>{true});
    EXPECT_TRUE(w->slidesAnimated.first());
    // While sliding in the line stays neutral, then shows the countdown.
    presenter->tick();
    EXPECT_EQ(indicators.front()->rest, MiniatureRestIndicator::neutral());
    w->endSlide();
    EXPECT_FALSE(presenter->isSlidingIn(id));
    EXPECT_FALSE(w->ignoresMouse);
    timers.advance(2.0);
    EXPECT_TRUE(indicators.front()->rest.lineVisible);
    EXPECT_NEAR(indicators.front()->rest.lineFraction, 0.8, 0.01);
}

TEST_F(MiniaturePresenterTest, NoLineWithoutAutoCloseAndWarningNearTheEnd)
{
    FakeMiniatureWindow* none = add(true, 0);
    FakeMiniatureWindow* some = add(true, 5);
    settleAll({none, some});
    timers.advance(2.5);
    EXPECT_FALSE(indicators.at(0)->rest.lineVisible);
    EXPECT_TRUE(indicators.at(1)->rest.lineVisible);
    EXPECT_TRUE(indicators.at(1)->rest.lineWarning);
}

TEST_F(MiniaturePresenterTest, ShortRestArmsAndDisarmsWithoutGrowing)
{
    FakeMiniatureWindow* w = add();
    settleAll({w});
    pointAt(w->rect);
    w->hooks.onHoverChange(true);
    EXPECT_EQ(phase(0), MiniaturePhase::armed);
    EXPECT_TRUE(w->paused);
    EXPECT_TRUE(indicators.front()->hoverBar);
    EXPECT_EQ(presenter->armedTimerID(), ids.first());

    timers.advance(0.3);
    pointAway();
    w->hooks.onHoverChange(false);
    EXPECT_EQ(phase(0), MiniaturePhase::mini);
    EXPECT_FALSE(w->paused);
    EXPECT_EQ(indicators.front()->hoverBarStops, QList<bool>{true});
    EXPECT_FALSE(presenter->armedTimerID());
    timers.advance(1.0);
    EXPECT_EQ(phase(0), MiniaturePhase::mini);
    EXPECT_EQ(w->rect.width(), 200);
}

TEST_F(MiniaturePresenterTest, LeaveReportWithPointerStillOverTheFrameChangesNothing)
{
    FakeMiniatureWindow* w = add();
    settleAll({w});
    pointAt(w->rect);
    w->hooks.onHoverChange(true);
    w->hooks.onHoverChange(false);
    EXPECT_EQ(phase(0), MiniaturePhase::armed);
    // The tick notices a pointer that left without a report.
    pointAway();
    timers.advance(MiniatureMotion::tickInterval);
    EXPECT_EQ(phase(0), MiniaturePhase::mini);
}

TEST_F(MiniaturePresenterTest, RestingExpandsThenChromeAfterGrowthAndLeavingCollapses)
{
    FakeMiniatureWindow* w = add();
    settleAll({w});
    pointAt(w->rect);
    w->hooks.onHoverChange(true);
    timers.advance(0.5);
    EXPECT_EQ(phase(0), MiniaturePhase::expanded);
    EXPECT_EQ(presenter->stack().growingID(), ids.first());
    ASSERT_FALSE(w->volumes.isEmpty());
    EXPECT_DOUBLE_EQ(w->volumes.last().volume, 1.0);
    EXPECT_DOUBLE_EQ(w->volumes.last().ramp, 0.3);
    EXPECT_TRUE(w->compact) << "chrome only after the growth";
    EXPECT_TRUE(presenter->isAnimating(ids.first()));
    EXPECT_TRUE(w->paused);

    pointer = Point{w->rect.maxX() - 5, w->rect.maxY() - 5};
    animator.finishAll();
    EXPECT_FALSE(w->compact);
    EXPECT_EQ(w->compactAnimated, QList<bool>{true});
    EXPECT_FALSE(presenter->stack().growingID());
    EXPECT_EQ(w->rect.width(), 400);
    EXPECT_TRUE(w->paused) << "the countdown stays paused while expanded";

    // Leaving after the move slack collapses at once.
    timers.advance(1.0);
    pointAway();
    w->hooks.onHoverChange(false);
    EXPECT_EQ(phase(0), MiniaturePhase::mini);
    EXPECT_TRUE(w->compact);
    EXPECT_FALSE(w->paused);
    EXPECT_DOUBLE_EQ(w->volumes.last().volume, 0.4);
    EXPECT_DOUBLE_EQ(w->volumes.last().ramp, 0.3);
}

TEST_F(MiniaturePresenterTest, HeldPopupStaysExpandedUntilReleased)
{
    FakeMiniatureWindow* w = add();
    settleAll({w});
    pointAt(w->rect);
    w->hooks.onHoverChange(true);
    timers.advance(0.5);
    pointer = Point{w->rect.maxX() - 5, w->rect.maxY() - 5};
    animator.finishAll();
    timers.advance(1.0);
    w->held = true;
    pointAway();
    w->hooks.onHoverChange(false);
    timers.advance(3.0);
    EXPECT_EQ(phase(0), MiniaturePhase::expanded);
    w->held = false;
    timers.advance(MiniatureMotion::tickInterval * 2);
    EXPECT_EQ(phase(0), MiniaturePhase::mini);
}

TEST_F(MiniaturePresenterTest, SecondExpansionCompactsTheFirstAtOnce)
{
    FakeMiniatureWindow* a = add();
    FakeMiniatureWindow* b = add();
    settleAll({a, b});
    pointAt(a->rect);
    a->hooks.onHoverChange(true);
    timers.advance(0.5);
    pointer = Point{a->rect.maxX() - 5, a->rect.maxY() - 5};
    animator.finishAll();
    ASSERT_EQ(phase(0), MiniaturePhase::expanded);
    a->held = true; // keeps it expanded while the pointer moves on
    pointAt(b->rect);
    a->hooks.onHoverChange(false);
    b->hooks.onHoverChange(true);
    ASSERT_EQ(phase(1), MiniaturePhase::armed);
    timers.advance(0.5);
    EXPECT_EQ(phase(1), MiniaturePhase::expanded);
    EXPECT_EQ(phase(0), MiniaturePhase::mini);
    EXPECT_TRUE(a->compact);
    EXPECT_DOUBLE_EQ(a->volumes.last().volume, 0.4);
    EXPECT_DOUBLE_EQ(a->volumes.last().ramp, 0.3);
}

TEST_F(MiniaturePresenterTest, LaterPlacementMakesTheEarlierCompletionStale)
{
    FakeMiniatureWindow* a = add();
    FakeMiniatureWindow* b = add();
    settleAll({a, b});
    const QUuid bId = ids.at(1);
    // Closing the first moves the second up (animated).
    a->hooks.closeInterceptor();
    a->endSlide();
    ASSERT_TRUE(presenter->isAnimating(bId));
    const int first = presenter->animationToken(bId);
    env.margin = 30;
    presenter->relayout();
    EXPECT_GT(presenter->animationToken(bId), first);
    EXPECT_TRUE(presenter->isAnimating(bId));
    // Completion of the replaced move is stale and leaves the flag alone.
    animator.flush();
    EXPECT_TRUE(presenter->isAnimating(bId));
    animator.finishAll();
    EXPECT_FALSE(presenter->isAnimating(bId));
    EXPECT_EQ(b->rect, *presenter->stack().frame(bId));
}

TEST_F(MiniaturePresenterTest, PointerMeetingAMovingColumnFreezesItWithoutArming)
{
    FakeMiniatureWindow* a = add();
    FakeMiniatureWindow* b = add();
    settleAll({a, b});
    const QUuid bId = ids.at(1);
    a->hooks.closeInterceptor();
    a->endSlide();
    ASSERT_TRUE(presenter->isAnimating(bId));
    animator.advance(*b, 0.5);
    const Rect halfway = b->rect;
    // The pointer sits just below the card: it met it only through the
    // move, so it does not arm and the column carries on.
    const int token = presenter->animationToken(bId);
    pointer = Point{halfway.midX(), halfway.minY() - 3};
    b->hooks.onHoverChange(true);
    EXPECT_EQ(phase(1), MiniaturePhase::mini);
    EXPECT_EQ(presenter->animationToken(bId), token + 2) << "stopped, then placed again";
    animator.flush();
    EXPECT_TRUE(presenter->isAnimating(bId));

    // Really over it: every move stops where it is and it arms there.
    animator.advance(*b, 0.5);
    const Rect seen = b->rect;
    pointAt(seen);
    b->hooks.onHoverChange(true);
    EXPECT_EQ(phase(1), MiniaturePhase::armed);
    EXPECT_FALSE(presenter->isAnimating(bId));
    EXPECT_EQ(presenter->stack().frame(bId), seen);
    animator.flush();
    EXPECT_EQ(b->rect, seen);
}

TEST_F(MiniaturePresenterTest, CardSlidingInIsNotMovedAndCatchesUpAfterwards)
{
    FakeMiniatureWindow* a = add();
    settleAll({a});
    FakeMiniatureWindow* b = add();
    const Rect before = b->rect;
    a->hooks.closeInterceptor();
    a->endSlide();
    EXPECT_EQ(b->rect, before) << "the sliding card is left alone";
    b->endSlide();
    EXPECT_TRUE(presenter->isAnimating(ids.at(1)));
    animator.finishAll();
    EXPECT_EQ(b->rect, *presenter->stack().frame(ids.at(1)));
    EXPECT_NE(b->rect, before);
}

TEST_F(MiniaturePresenterTest, ClosingPathsAndClickRule)
{
    // Closed during its slide-in: slides out, never mouse-sensitive again.
    FakeMiniatureWindow* sliding = add();
    EXPECT_TRUE(sliding->hooks.compactClickCloses());
    EXPECT_TRUE(sliding->hooks.closeInterceptor());
    EXPECT_EQ(phase(0), MiniaturePhase::leaving);
    EXPECT_FALSE(sliding->hooks.compactClickCloses());
    EXPECT_EQ(sliding->slides, (QList<bool>{true, false}));
    sliding->endSlide();
    EXPECT_EQ(sliding->closes, 1);
    EXPECT_TRUE(sliding->ignoresMouse);
    EXPECT_FALSE(presenter->contains(ids.at(0)));
    EXPECT_TRUE(sliding->hooksCleared);
    EXPECT_TRUE(indicators.at(0)->closed);
    EXPECT_FALSE(presenter->isTicking()) << "the last removal stops the tick";

    // Closed while waiting for its picture: no slide, closed at once.
    FakeMiniatureWindow* waiting = add(false);
    waiting->hooks.closeInterceptor();
    EXPECT_EQ(waiting->closes, 1);
    EXPECT_EQ(waiting->slides.size(), 0);
    waiting->showPicture(); // late picture does nothing
    EXPECT_EQ(waiting->slides.size(), 0);

    // Reduce Motion: in place at once, gone at once.
    reduceMotion = true;
    FakeMiniatureWindow* calm = add();
    EXPECT_EQ(calm->slidesAnimated, QList<bool>{false});
    EXPECT_FALSE(calm->ignoresMouse);
    calm->hooks.closeInterceptor();
    EXPECT_EQ(calm->closes, 1);
    EXPECT_EQ(calm->slides.size(), 1);

    // Presenter gone: the interceptor leaves the close to the window.
    reduceMotion = false;
    FakeMiniatureWindow* orphan = add();
    presenter.reset();
    EXPECT_FALSE(orphan->hooks.closeInterceptor());
    EXPECT_TRUE(orphan->hooks.compactClickCloses());
    orphan->hooks.onHoverChange(true);
}

TEST_F(MiniaturePresenterTest, VolumeSettingSparesTheExpandedPopup)
{
    FakeMiniatureWindow* a = add();
    FakeMiniatureWindow* b = add();
    settleAll({a, b});
    pointAt(a->rect);
    a->hooks.onHoverChange(true);
    timers.advance(0.5);
    env.volume = 0.1;
    presenter->applyVolume();
    EXPECT_DOUBLE_EQ(a->volumes.last().volume, 1.0);
    EXPECT_DOUBLE_EQ(b->volumes.last().volume, 0.1);
    EXPECT_DOUBLE_EQ(b->volumes.last().ramp, 0.0);
}

TEST_F(MiniaturePresenterTest, SideChangeJumpsAndTurnsIndicators)
{
    FakeMiniatureWindow* a = add();
    settleAll({a});
    EXPECT_GT(a->rect.minX(), 600);
    env.side = PopupAnchor::Horizontal::leading;
    presenter->relayout();
    EXPECT_LT(a->rect.maxX(), 600);
    EXPECT_FALSE(presenter->isAnimating(ids.first()));
    EXPECT_EQ(indicators.front()->side, PopupAnchor::Horizontal::leading);
    EXPECT_EQ(indicators.front()->layouts, 1);
}

// Random adds, hovers, closes and time under running animations: no entry,
// timer or animation may outlive its popup.
TEST_F(MiniaturePresenterTest, CreateCloseStressLeavesNothingBehind)
{
    QRandomGenerator random(1234);
    QList<FakeMiniatureWindow*> open;
    for (int step = 0; step < 3000; ++step) {
        const int action = int(random.bounded(6));
        if (action == 0 || open.isEmpty()) {
            open.append(add(random.bounded(2) == 0, random.bounded(2) * 4.0));
        } else {
            FakeMiniatureWindow* w = open.at(int(random.bounded(open.size())));
            switch (action) {
            case 1:
                if (w->hooks.closeInterceptor && w->closes == 0)
                    w->hooks.closeInterceptor();
                break;
            case 2:
                pointAt(w->rect);
                if (w->hooks.onHoverChange)
                    w->hooks.onHoverChange(random.bounded(2) == 0);
                break;
            case 3:
                w->endSlide();
                w->showPicture();
                break;
            case 4:
                timers.advance(random.bounded(0.6));
                break;
            default:
                if (random.bounded(2) == 0)
                    animator.finishAll();
                else
                    animator.flush();
                reduceMotion = random.bounded(10) == 0;
            }
        }
        open.erase(std::remove_if(open.begin(), open.end(), [](FakeMiniatureWindow* w) { return w->closes > 0; }),
                   open.end());
    }
    for (FakeMiniatureWindow* w : QList<FakeMiniatureWindow*>(open)) {
        if (w->hooks.closeInterceptor)
            w->hooks.closeInterceptor();
        w->endSlide();
        w->showPicture();
    }
    timers.advance(5);
    animator.finishAll();
    for (const QUuid& id : ids)
        EXPECT_FALSE(presenter->contains(id));
    EXPECT_TRUE(presenter->stack().isEmpty());
    EXPECT_FALSE(presenter->isTicking());
    EXPECT_TRUE(timers.pendingCount() == 0);
    EXPECT_TRUE(animator.running.empty());
    for (FakeIndicator* indicator : indicators)
        EXPECT_TRUE(indicator->closed);
}

} // namespace
