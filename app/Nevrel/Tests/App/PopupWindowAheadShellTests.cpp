#include "RunningShell.h"

#include "Models/TriggerEvent.h"
#include "Models/WebhookMapping.h"
#include "Services/Events/EventLog.h"
#include "Services/Settings/SettingsStore.h"
#include "Views/Popup/CircleIconButton.h"
#include "Views/Popup/OverlayChipView.h"
#include "Views/Popup/PopupController.h"
#include "Views/Popup/PopupMuteMenuView.h"
#include "Views/Popup/PopupWindow.h"
#include "Views/Popup/SpinnerView.h"

#include "AppCore/PopupLayoutMode.h"

#include "ScreenGrab.h"
#include "Support/PopupParts.h"
#include "TestEventLoop.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QMap>
#include <QPointer>
#include <QScreen>

#include <gtest/gtest.h>

namespace {

WebhookMapping aheadShellCamera(const QString& label)
{
    WebhookMapping mapping;
    mapping.label = label;
    mapping.webhookId = label.toLower();
    mapping.triggers = {TriggerKind::motion};
    // Any stream address opens a popup; it need not answer.
    mapping.rtspsURL = QStringLiteral("rtsps://127.0.0.1:9/") + label.toLower();
    return mapping;
}

void seedTwoCameras(SettingsStore& settings)
{
    settings.setMappings({aheadShellCamera(QStringLiteral("Garten")), aheadShellCamera(QStringLiteral("Einfahrt"))});
    settings.setPopupLayoutMode(PopupLayoutMode::full);
    settings.setShowAllActiveCameras(true);
}

// As the console's event stream reports a camera's motion.
void motionAt(RunningShell& running, const QString& label)
{
    for (const WebhookMapping& mapping : running.settings().mappings()) {
        if (mapping.label == label) {
            emit running.context().triggered(TriggerEvent(mapping.webhookId, std::nullopt, std::nullopt, Date::now(),
                                                          mapping.id(), {TriggerKind::motion}));
        }
    }
}

// Counts the timer events the main thread handles while it lives, by the
// class of the object that gets them.
class TimerWakeCounter : public QObject {
public:
    TimerWakeCounter() { QCoreApplication::instance()->installEventFilter(this); }
    ~TimerWakeCounter() override { QCoreApplication::instance()->removeEventFilter(this); }

    int total() const
    {
        int sum = 0;
        for (int count : m_byReceiver)
            sum += count;
        return sum;
    }
    std::string describe() const
    {
        std::string text;
        for (auto it = m_byReceiver.cbegin(); it != m_byReceiver.cend(); ++it)
            text += it.key().toStdString() + ": " + std::to_string(it.value()) + "\n";
        return text;
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Timer) {
            const QObject* owner = watched->parent() != nullptr ? watched->parent() : watched;
            ++m_byReceiver[QString::fromLatin1(watched->metaObject()->className()) + QStringLiteral(" in ") +
                           QString::fromLatin1(owner->metaObject()->className()) + QLatin1Char(' ') +
                           owner->objectName()];
        }
        return false;
    }

private:
    QMap<QString, int> m_byReceiver;
};

} // namespace

TEST(PopupWindowAheadShell, TheFirstEventShowsTheWindowMadeAfterStartAndTheNextCameraItsOwn)
{
    ScreenGrab::ensureApplication();
    RunningShell running(seedTwoCameras);
    PopupController& popups = *running.shell().popups();
    ASSERT_TRUE(TestEventLoop::waitUntil([&] { return popups.preparedWindow() != nullptr; }));
    const PopupWindow* ahead = popups.preparedWindow();
    EXPECT_TRUE(ahead->isHidden()) << "made ahead, not shown";

    motionAt(running, QStringLiteral("Garten"));
    ASSERT_TRUE(TestEventLoop::waitUntil([&] { return popups.popupCount() == 1; }));
    PopupWindow* garden = popups.windows().first();
    EXPECT_EQ(garden, ahead);
    ASSERT_TRUE(TestEventLoop::waitUntil([&] { return garden->isVisible(); }));
    const QRect visible = QGuiApplication::primaryScreen()->availableGeometry();
    const int margin = qRound(running.settings().edgeMargin());
    EXPECT_EQ(garden->geometry().right(), visible.right() - margin);
    EXPECT_EQ(garden->geometry().top(), visible.top() + margin);
    ASSERT_NE(PopupParts::muteMenu(*garden), nullptr);
    EXPECT_EQ(PopupParts::muteMenu(*garden)->headerText(), QStringLiteral("Garten stummschalten"));
    ASSERT_NE(PopupParts::chip(*garden), nullptr);
    EXPECT_TRUE(PopupParts::chip(*garden)->text().contains(QStringLiteral("Garten")));
    for (const CircleIconButton* button :
         {PopupParts::closeButton(*garden), PopupParts::muteButton(*garden), PopupParts::settingsButton(*garden)}) {
        ASSERT_NE(button, nullptr);
        EXPECT_TRUE(button->isVisibleTo(garden));
    }

    motionAt(running, QStringLiteral("Einfahrt"));
    ASSERT_TRUE(TestEventLoop::waitUntil([&] { return popups.popupCount() == 2; }));
    PopupWindow* drive = popups.windows().last();
    EXPECT_NE(drive, garden);
    ASSERT_TRUE(TestEventLoop::waitUntil([&] { return drive->isVisible(); }));
    EXPECT_EQ(PopupParts::muteMenu(*drive)->headerText(), QStringLiteral("Einfahrt stummschalten"));
    EXPECT_EQ(PopupParts::muteMenu(*garden)->headerText(), QStringLiteral("Garten stummschalten"));
    EXPECT_EQ(drive->size(), garden->size());
    EXPECT_FALSE(drive->geometry().intersects(garden->geometry()));
}

TEST(PopupWindowAheadShell, AWindowMadeAheadAndNeverUsedGoesAtShutDown)
{
    ScreenGrab::ensureApplication();
    RunningShell running(seedTwoCameras);
    PopupController& popups = *running.shell().popups();
    ASSERT_TRUE(TestEventLoop::waitUntil([&] { return popups.preparedWindow() != nullptr; }));
    const QPointer<const PopupWindow> ahead(popups.preparedWindow());
    running.context().shutDown();
    EXPECT_TRUE(ahead.isNull()) << "gone with the popup windows, before the services it plays through";
}

// The log's record refreshes the status panel and asks the console for a
// snapshot; the popup opens, its stream started, before that.
TEST(PopupWindowAheadShell, AnEventsPopupStartsItsStreamBeforeTheEventIsLogged)
{
    ScreenGrab::ensureApplication();
    RunningShell running(seedTwoCameras);
    PopupController& popups = *running.shell().popups();
    QStringList order;
    QObject::connect(&popups, &PopupController::popupOpened, [&] { order << QStringLiteral("popup"); });
    QObject::connect(running.context().eventLog(), &EventLog::historyChanged, [&] { order << QStringLiteral("log"); });
    for (const QString& camera : {QStringLiteral("Garten"), QStringLiteral("Einfahrt")})
        motionAt(running, camera);
    ASSERT_TRUE(TestEventLoop::waitUntil([&] { return order.size() == 4; }));
    EXPECT_EQ(order, QStringList({QStringLiteral("popup"), QStringLiteral("log"), QStringLiteral("popup"),
                                  QStringLiteral("log")}));
}

// Settings changed while a popup is open: it keeps its place until the
// next layout; another layout mode closes it and has the window ahead made
// of the new kind.
TEST(PopupWindowAheadShell, SettingsChangedWhileAPopupIsOpenTakeEffectWhenTheirTimeComes)
{
    ScreenGrab::ensureApplication();
    RunningShell running(seedTwoCameras);
    PopupController& popups = *running.shell().popups();
    SettingsStore& settings = running.settings();
    motionAt(running, QStringLiteral("Garten"));
    ASSERT_TRUE(TestEventLoop::waitUntil([&] { return popups.popupCount() == 1; }));
    PopupWindow* garden = popups.windows().first();
    ASSERT_TRUE(TestEventLoop::waitUntil([&] { return garden->isVisible(); }));
    const QRect placed = garden->geometry();

    const int margin = qRound(settings.edgeMargin()) + 20;
    settings.setEdgeMargin(margin);
    EXPECT_EQ(garden->geometry(), placed);
    motionAt(running, QStringLiteral("Garten"));
    EXPECT_EQ(garden->geometry(), placed) << "the next event of its camera";
    EXPECT_EQ(popups.popupCount(), 1);

    // The next popup re-stacks both with the new margin.
    motionAt(running, QStringLiteral("Einfahrt"));
    ASSERT_TRUE(TestEventLoop::waitUntil([&] { return popups.popupCount() == 2; }));
    const QRect visible = QGuiApplication::primaryScreen()->availableGeometry();
    EXPECT_TRUE(TestEventLoop::waitUntil([&] {
        return garden->geometry().top() == visible.top() + margin &&
               garden->geometry().right() == visible.right() - margin;
    })) << "at "
        << garden->geometry().top() << ", " << garden->geometry().right();

    settings.setPopupLayoutMode(PopupLayoutMode::miniature);
    EXPECT_TRUE(TestEventLoop::waitUntil([&] { return popups.popupCount() == 0; })) << "closed at once";
    EXPECT_TRUE(TestEventLoop::waitUntil(
        [&] { return popups.preparedWindow() != nullptr && popups.preparedWindow()->isMiniature(); }));
}

// A new auto-close time while a popup is open: the popup keeps its time
// until the next event of its camera, and a new popup takes the new one.
// Its time is seen as a person sees it: when it closes by itself.
TEST(PopupWindowAheadShell, ANewAutoCloseTimeReachesAnOpenPopupWithTheNextEventOfItsCamera)
{
    ScreenGrab::ensureApplication();
    RunningShell running([](SettingsStore& settings) {
        seedTwoCameras(settings);
        settings.setAutoCloseTimeout(600);
    });
    PopupController& popups = *running.shell().popups();
    SettingsStore& settings = running.settings();
    motionAt(running, QStringLiteral("Garten"));
    ASSERT_TRUE(TestEventLoop::waitUntil([&] { return popups.popupCount() == 1; }));
    const PopupWindow* garden = popups.windows().first();
    ASSERT_TRUE(TestEventLoop::waitUntil([&] { return garden->isVisible(); }));

    settings.setAutoCloseTimeout(1);
    const Date changed = Date::now();
    TestEventLoop::waitUntil([&] { return popups.popupCount() == 0 || Date::now().secondsSince(changed) > 2.5; });
    EXPECT_EQ(popups.popupCount(), 1) << "the open popup took the new time at once";

    motionAt(running, QStringLiteral("Garten"));
    EXPECT_EQ(popups.popupCount(), 1);
    EXPECT_TRUE(TestEventLoop::waitUntil([&] { return popups.popupCount() == 0; }, 30000))
        << "the next event of its camera left it its old time";

    motionAt(running, QStringLiteral("Einfahrt"));
    ASSERT_TRUE(TestEventLoop::waitUntil([&] { return popups.popupCount() == 1; }));
    EXPECT_TRUE(TestEventLoop::waitUntil([&] { return popups.popupCount() == 0; }, 30000))
        << "a new popup took the old time";
}

// With the miniature layout chosen and no popup on screen, the window made
// ahead for the next popup waits without a clock: its loading spinner turns
// only once its popup shows.
TEST(PopupWindowAheadShell, AMiniatureMadeAheadWakesNobodyUntilItsPopupShows)
{
    ScreenGrab::ensureApplication();
    RunningShell running([](SettingsStore& settings) {
        seedTwoCameras(settings);
        settings.setPopupLayoutMode(PopupLayoutMode::miniature);
    });
    PopupController& popups = *running.shell().popups();
    ASSERT_TRUE(TestEventLoop::waitUntil(
        [&] { return popups.preparedWindow() != nullptr && popups.preparedWindow()->isMiniature(); }));
    const PopupWindow* ahead = popups.preparedWindow();
    const SpinnerView* aheadSpinner = ahead->findChild<SpinnerView*>();
    ASSERT_NE(aheadSpinner, nullptr);

    // Long enough for a clock of a few ticks a second to show many times
    // over; a busy machine only delays the ticks, it adds none.
    {
        TimerWakeCounter wakes;
        TestEventLoop::spin(3000);
        EXPECT_LE(wakes.total(), 6) << wakes.describe();
    }
    EXPECT_FALSE(aheadSpinner->isTurning());

    // The popup shows it loading: now it turns, and stops once it is gone.
    motionAt(running, QStringLiteral("Garten"));
    ASSERT_TRUE(TestEventLoop::waitUntil([&] { return popups.popupCount() == 1; }));
    PopupWindow* garden = popups.windows().first();
    ASSERT_TRUE(TestEventLoop::waitUntil([&] { return garden->isVisible(); }));
    SpinnerView* spinner = garden->findChild<SpinnerView*>();
    ASSERT_NE(spinner, nullptr);
    EXPECT_TRUE(TestEventLoop::waitUntil([&] { return spinner->isTurning(); })) << "turns while it shows";
    garden->hide();
    EXPECT_FALSE(spinner->isTurning()) << "stops when its window goes from the screen";
}
