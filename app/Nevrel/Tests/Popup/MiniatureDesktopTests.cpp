// The miniature presenter on real popup windows, Qt timers and animations.
#include "MiniatureFakes.h"
#include "PopupTestKit.h"

#include "Platform/ScreenGeometry.h"
#include "Views/Popup/MiniatureStackPresenter.h"
#include "Views/Popup/PopupMiniatureWindow.h"
#include "Views/Popup/QtMiniatureAnimator.h"
#include "Views/Popup/QtMiniaturePlatform.h"

#include "ScreenGrab.h"
#include "Support/PopupParts.h"

#include <QRandomGenerator>
#include <QTest>

#include <gtest/gtest.h>

namespace {

class MiniatureDesktopTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ScreenGrab::ensureApplication();
        const QRect main = PopupMiniatureWindow::mainScreen();
        env.side = PopupAnchor::Horizontal::trailing;
        env.visible = ScreenGeometry::fromQt(QRectF(main), main);
        env.screenFrame = env.visible;
        env.margin = 10;
        env.volume = 0.5;
        presenter =
            std::make_unique<MiniatureStackPresenter>([this] { return env; }, platform.platform(),
                                                      [this](const QUuid& id) {
                                                          const auto found = cards.find(id);
                                                          return found != cards.end() ? &found->second : nullptr;
                                                      });
    }
    // A window still open would close later (its auto-close) and report to
    // this fixture after it has gone.
    void TearDown() override
    {
        for (const QPointer<PopupWindow>& window : live)
            delete window.data();
    }

    // Opens a miniature; its close report reaches the presenter as the
    // controller passes it on.
    PopupWindow* open()
    {
        PopupWindow::Config config = PopupTestKit::full(QSize(320, 180));
        config.order.miniature = true;
        config.order.autoCloseSeconds = 30;
        PopupWindow* window = kit.make(config).release();
        const QUuid id = QUuid::createUuid();
        QObject::connect(window, &PopupWindow::closed, window, [this, id, window] {
            if (presenter->contains(id))
                presenter->remove(id);
            cards.erase(id);
            window->deleteLater();
        });
        live.append(window);
        cards[id];
        presenter->add(id, window, Size{320, 180}, true);
        return window;
    }

    PopupTestKit kit;
    bool reduceMotion = false;
    QtMiniaturePlatform platform{*kit.timers, [this] { return reduceMotion; }};
    MiniatureStackPresenter::Environment env;
    // Each miniature's card, held as the controller holds it on the popup's entry.
    std::map<QUuid, MiniatureStackPresenter::Card> cards;
    std::unique_ptr<MiniatureStackPresenter> presenter;
    QList<QPointer<PopupWindow>> live;
};

TEST_F(MiniatureDesktopTest, CardsSlideIntoTheColumnAndOutWhenClosed)
{
    PopupWindow* first = open();
    PopupWindow* second = open();
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return !PopupParts::isSliding(*first) && !PopupParts::isSliding(*second); }, 10000));
    const QRect main = PopupMiniatureWindow::mainScreen();
    EXPECT_EQ(first->width(), 200);
    EXPECT_EQ(first->geometry().right(), main.right() - 10);
    EXPECT_GT(second->geometry().top(), first->geometry().bottom());
    // In its place, its clock runs.
    ASSERT_TRUE(first->miniatureClock().has_value());
    EXPECT_TRUE(first->miniatureClock()->isEnabled());

    const QRect secondBefore = second->geometry();
    QPointer<PopupWindow> closing = first;
    first->closePopup();
    ASSERT_TRUE(QTest::qWaitFor([&] { return closing.isNull(); }, 10000));
    // The other card moves up into the freed place.
    ASSERT_TRUE(QTest::qWaitFor([&] { return second->geometry().top() < secondBefore.top(); }, 10000));
    EXPECT_EQ(presenter->stack().items().size(), 1);
}

// Popups opened and closed at random moments, many of them while sliding
// or moving: every window closes, the presenter ends empty and idle.
TEST_F(MiniatureDesktopTest, CreateCloseStress)
{
    QRandomGenerator random(99);
    for (int round = 0; round < 4; ++round) {
        for (int i = 0; i < 6; ++i) {
            open();
            QTest::qWait(int(random.bounded(40)));
            if (random.bounded(2) == 0 && !live.isEmpty()) {
                if (PopupWindow* w = live.at(int(random.bounded(live.size()))).data())
                    w->closePopup();
            }
        }
        reduceMotion = round == 2;
        for (const QPointer<PopupWindow>& w : QList<QPointer<PopupWindow>>(live)) {
            if (w)
                w->closePopup();
        }
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return std::all_of(live.begin(), live.end(), [](const auto& w) { return w.isNull(); }); }, 5000));
        EXPECT_TRUE(presenter->stack().isEmpty());
        EXPECT_FALSE(presenter->isTicking());
        live.clear();
    }
    presenter.reset();
}

TEST(QtMiniatureAnimatorTest, ReplacedMoveCompletesLaterAndTheNewOneEndsAtItsTarget)
{
    ScreenGrab::ensureApplication();
    FakeMiniatureWindow window;
    FakeIndicator panel(PopupAnchor::Horizontal::trailing);

    QtMiniatureAnimator animator;
    int firstDone = 0;
    int secondDone = 0;
    animator.animate(window, panel, Rect(100, 0, 10, 10), Rect(88, -12, 34, 34), 0.3, QEasingCurve::Linear,
                     [&] { ++firstDone; });
    animator.animate(window, panel, Rect(50, 50, 10, 10), Rect(38, 38, 34, 34), 0.05, QEasingCurve::Linear,
                     [&] { ++secondDone; });
    EXPECT_EQ(firstDone, 0) << "never from inside animate";
    ASSERT_TRUE(QTest::qWaitFor([&] { return secondDone == 1; }, 10000));
    EXPECT_EQ(firstDone, 1);
    EXPECT_EQ(window.rect, Rect(50, 50, 10, 10));
    EXPECT_EQ(panel.rect, Rect(38, 38, 34, 34));
    EXPECT_FALSE(animator.isRunning(window));
}

} // namespace
