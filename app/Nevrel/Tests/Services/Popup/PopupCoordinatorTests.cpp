#include "Services/Console/ProtectSession.h"
#include "Services/Events/EventLog.h"
#include "Services/Popup/PopupCoordinator.h"
#include "Services/Popup/PopupPresenter.h"
#include "Services/Settings/SettingsStore.h"

#include "AppCore/PopupLayoutMode.h"

#include "Support/FakeConnectionRouter.h"
#include "Support/SettingsStoreHarness.h"
#include "TestEventLoop.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <optional>

namespace {

// The popup view as the coordinator sees it: notes every order and answers
// with the window states the test sets. A close ordered here only starts:
// the window reports it through `finish`, as a real one does later.
class RecordingPresenter : public PopupPresenter {
public:
    // What this view holds of a popup, on the coordinator's entry; notes
    // while it exists, so a test sees which views are left.
    class TrackedView : public PopupPresenter::View {
    public:
        TrackedView(QList<QUuid>& live, QUuid id)
            : m_live(live)
            , m_id(id)
        {
            m_live << id;
        }
        ~TrackedView() override { m_live.removeOne(m_id); }

    private:
        QList<QUuid>& m_live;
        QUuid m_id;
    };

    // Set by the test: the coordinator the views go to.
    PopupCoordinator* coordinator = nullptr;
    // The views that exist, in the order they were made.
    QList<QUuid> liveViews;
    std::optional<QRect> area = QRect(0, 0, 1920, 1080);
    std::vector<PopupOrder> opened;
    std::vector<CropPopupOrder> crops;
    std::vector<std::pair<QUuid, double>> restarts;
    QList<QUuid> closed;
    QList<QUuid> closedAtOnce;
    std::map<QUuid, WindowState> states;
    // Runs as an order comes in: the real view starts the popup's stream then.
    std::function<void()> whileOpening;

    std::optional<QRect> visibleArea() const override { return area; }
    void openPopup(const PopupOrder& order) override
    {
        if (whileOpening)
            whileOpening();
        opened.push_back(order);
        states[order.id] = WindowState();
        attach(order.id);
    }
    bool openCropPopup(const CropPopupOrder& order) override
    {
        crops.push_back(order);
        states[order.id] = WindowState();
        attach(order.id);
        return true;
    }
    void attach(const QUuid& id)
    {
        if (coordinator != nullptr)
            coordinator->attachView(id, std::make_unique<TrackedView>(liveViews, id));
    }
    void restartAutoClose(const QUuid& id, double seconds) override { restarts.emplace_back(id, seconds); }
    void closePopup(const QUuid& id) override
    {
        closed << id;
        states[id].closing = true;
    }
    void closeAtOnce(const QUuid& id) override
    {
        closedAtOnce << id;
        states[id].closing = true;
    }
    WindowState windowState(const QUuid& id) const override
    {
        const auto found = states.find(id);
        return found != states.end() ? found->second : WindowState{true, false, false, false};
    }
    // Each change passed on, with the popups closed at once before it.
    QStringList changes;
    void settingChanged(Change change) override
    {
        const char* names[] = {"volume", "side", "layout"};
        changes << QStringLiteral("%1 after %2 closed")
                       .arg(QLatin1String(names[static_cast<int>(change)]))
                       .arg(closedAtOnce.size());
    }
};

enum class Trigger { event, hotkey, test };

class PopupCoordinatorTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { TestEventLoop::ensureApplication(); }

    PopupCoordinatorTest()
    {
        garden.label = QStringLiteral("Garten");
        garden.webhookId = QStringLiteral("garten");
        garden.rtspsURL = QStringLiteral("rtsp://127.0.0.1:8554/garten");
        garden.triggers = {TriggerKind::person, TriggerKind::ring};
        garden.chimeOnOpen = true;
        door.label = QStringLiteral("Tür");
        door.webhookId = QStringLiteral("tuer");
        door.rtspsURL = QStringLiteral("rtsp://127.0.0.1:8554/tuer");
        settings->setMappings({garden, door});
        settings->setShowAllActiveCameras(true);
        settings->setPopupLayoutMode(PopupLayoutMode::full);
        settings->setAutoCloseTimeout(25);
        presenter.coordinator = &coordinator;
        coordinator.setPresenter(&presenter);
    }
    ~PopupCoordinatorTest() override { coordinator.setPresenter(nullptr); }

    // The popups the coordinator lists, in order, are the ones the view
    // holds something of, and each has its view.
    ::testing::AssertionResult viewsAgree() const
    {
        QList<QUuid> listed;
        for (const PopupCoordinator::Popup& popup : coordinator.popups()) {
            if (coordinator.view(popup.id) == nullptr)
                return ::testing::AssertionFailure() << "an open popup without its view";
            listed << popup.id;
        }
        if (listed != presenter.liveViews)
            return ::testing::AssertionFailure()
                   << listed.size() << " popups open, " << presenter.liveViews.size() << " views held";
        return ::testing::AssertionSuccess();
    }

    TriggerEvent event(const WebhookMapping& mapping) const
    {
        return TriggerEvent(mapping.webhookId, std::nullopt, std::nullopt, harness.clock.now(), mapping.id(),
                            {TriggerKind::person});
    }
    void fire(Trigger trigger, const WebhookMapping& mapping)
    {
        switch (trigger) {
        case Trigger::event:
            coordinator.show(event(mapping));
            break;
        case Trigger::hotkey:
            coordinator.showManualPopup(mapping, QStringLiteral("Hotkey"));
            break;
        case Trigger::test:
            coordinator.showManualPopup(mapping, QStringLiteral("Test"));
            break;
        }
    }
    // Opens the camera's popup and waits for its order; its id, or none.
    std::optional<QUuid> open(const WebhookMapping& mapping, Trigger trigger = Trigger::event)
    {
        const size_t before = presenter.opened.size();
        fire(trigger, mapping);
        if (!TestEventLoop::waitUntil([&] { return presenter.opened.size() == before + 1; })) {
            return std::nullopt;
        }
        return presenter.opened.back().id;
    }
    // Lets the stream lookups of the triggers so far come back.
    void settle()
    {
        bool done = false;
        session.streamURL(door, &coordinator, [&](std::optional<QString>) { done = true; });
        TestEventLoop::waitUntil([&] { return done; });
    }
    qsizetype recorded() const { return log.history().records().size(); }
    // The window reports its close.
    void finish(const QUuid& id)
    {
        presenter.states.erase(id);
        coordinator.forget(id);
    }

    StoreHarness harness;
    std::unique_ptr<SettingsStore> settings = harness.make();
    QByteArray stored;
    EventLog log{EventLog::Storage{[this] { return std::optional<QByteArray>(stored); },
                                   [this](const QByteArray& data) { stored = data; }},
                 {}};
    FakeConnectionRouter router;
    ProtectSession session{ProtectSession::Environment{*settings, router, harness.clock.function()}};
    WebhookMapping garden;
    WebhookMapping door;
    bool doNotDisturb = false;
    int chimes = 0;
    bool canTalk = false;
    QList<QUuid> announcements;
    RecordingPresenter presenter;
    PopupCoordinator coordinator{PopupCoordinator::Environment{
        *settings, log, session, [this] { return doNotDisturb; }, harness.clock.function(), [this] { ++chimes; },
        [this](const WebhookMapping&) { return canTalk; },
        [this](const QUuid& soundId) { return announcements.contains(soundId); }}};
};

TEST_F(PopupCoordinatorTest, HoldsAndRecordsEachTriggerAsItsKindAsks)
{
    enum class Hold { none, allMuted, cameraMuted, doNotDisturb, doNotDisturbSettingOff };
    struct Case {
        const char* name;
        Hold hold;
        Trigger trigger;
        bool recorded;
        bool opens;
    };
    const Case cases[] = {
        {"event", Hold::none, Trigger::event, true, true},
        {"event, all muted", Hold::allMuted, Trigger::event, true, false},
        {"event, camera muted", Hold::cameraMuted, Trigger::event, true, false},
        {"event, do not disturb", Hold::doNotDisturb, Trigger::event, true, false},
        {"event, do not disturb but popups wanted", Hold::doNotDisturbSettingOff, Trigger::event, true, true},
        {"hotkey, all muted", Hold::allMuted, Trigger::hotkey, false, true},
        {"hotkey, camera muted", Hold::cameraMuted, Trigger::hotkey, false, true},
        {"hotkey, do not disturb", Hold::doNotDisturb, Trigger::hotkey, false, true},
        {"test popup, camera muted", Hold::cameraMuted, Trigger::test, false, true},
        {"test popup, all muted", Hold::allMuted, Trigger::test, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        settings->setMuteSchedule(MuteSchedule());
        settings->setDisableDuringDND(false);
        doNotDisturb = false;
        switch (c.hold) {
        case Hold::none:
            break;
        case Hold::allMuted:
            settings->muteAll(MuteDuration::defaultShort());
            break;
        case Hold::cameraMuted:
            settings->mute(garden.id(), MuteDuration::defaultShort());
            break;
        case Hold::doNotDisturb:
            settings->setDisableDuringDND(true);
            doNotDisturb = true;
            break;
        case Hold::doNotDisturbSettingOff:
            doNotDisturb = true;
            break;
        }
        const qsizetype recordsBefore = recorded();
        const int chimesBefore = chimes;
        const size_t openedBefore = presenter.opened.size();
        fire(c.trigger, garden);
        settle();
        EXPECT_EQ(recorded(), recordsBefore + (c.recorded ? 1 : 0));
        ASSERT_EQ(presenter.opened.size(), openedBefore + (c.opens ? 1 : 0));
        if (c.opens) {
            const PopupOrder& order = presenter.opened.back();
            EXPECT_EQ(order.entryId, garden.id());
            // Only a real event chimes; a popup opened by hand slides in at once.
            EXPECT_EQ(chimes, chimesBefore + (c.trigger == Trigger::event ? 1 : 0));
            EXPECT_EQ(order.slidesInAtOnce, c.trigger != Trigger::event);
            finish(order.id);
        }
    }
}

TEST_F(PopupCoordinatorTest, FindsTheEntryByIdThenByWebhookAndRecordsNothingWithoutOne)
{
    struct Case {
        const char* name;
        TriggerEvent event;
        std::optional<QUuid> entry;
    };
    const Date now = harness.clock.now();
    const Case cases[] = {
        {"entry id", TriggerEvent(QStringLiteral("falsch"), std::nullopt, std::nullopt, now, door.id()), door.id()},
        {"deleted entry id, known webhook",
         TriggerEvent(garden.webhookId, std::nullopt, std::nullopt, now, QUuid::createUuid()), garden.id()},
        {"webhook only", TriggerEvent(door.webhookId, std::nullopt, std::nullopt, now), door.id()},
        {"unknown", TriggerEvent(QStringLiteral("unbekannt"), std::nullopt, std::nullopt, now), std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const qsizetype recordsBefore = recorded();
        const size_t openedBefore = presenter.opened.size();
        coordinator.show(c.event);
        settle();
        EXPECT_EQ(recorded(), recordsBefore + (c.entry ? 1 : 0));
        ASSERT_EQ(presenter.opened.size(), openedBefore + (c.entry ? 1 : 0));
        if (c.entry) {
            EXPECT_EQ(presenter.opened.back().entryId, *c.entry);
            finish(presenter.opened.back().id);
        }
    }
}

TEST_F(PopupCoordinatorTest, ExtendsTheOpenPopupOfTheCameraUnlessItIsOnItsWayOut)
{
    enum class Open { nothing, same, sameClosing, sameLeaving, other, cropOfSame };
    struct Case {
        const char* name;
        Open open;
        Trigger trigger;
        // Whether the open popup takes the trigger instead of a new one.
        bool extends;
    };
    const Case cases[] = {
        {"nothing open", Open::nothing, Trigger::event, false},
        {"the camera's popup", Open::same, Trigger::event, true},
        {"the camera's popup, by hotkey", Open::same, Trigger::hotkey, true},
        {"the camera's popup closing", Open::sameClosing, Trigger::event, false},
        {"the camera's miniature sliding out", Open::sameLeaving, Trigger::event, false},
        {"another camera's popup", Open::other, Trigger::event, false},
        // The crop editor takes the event and stays as it is (the window
        // itself never closes a crop selection by time).
        {"the camera's crop selection", Open::cropOfSame, Trigger::event, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::optional<QUuid> existing;
        switch (c.open) {
        case Open::nothing:
            break;
        case Open::same:
        case Open::sameClosing:
        case Open::sameLeaving:
            existing = open(garden);
            ASSERT_TRUE(existing);
            presenter.states[*existing].closing = c.open == Open::sameClosing;
            presenter.states[*existing].leaving = c.open == Open::sameLeaving;
            break;
        case Open::other:
            existing = open(door);
            ASSERT_TRUE(existing);
            break;
        case Open::cropOfSame:
            coordinator.showCropSelection(garden);
            ASSERT_TRUE(TestEventLoop::waitUntil([&] { return !presenter.crops.empty(); }));
            existing = presenter.crops.back().id;
            break;
        }
        presenter.restarts.clear();
        presenter.closed.clear();
        const size_t openedBefore = presenter.opened.size();
        const int chimesBefore = chimes;
        fire(c.trigger, garden);
        settle();
        if (c.extends) {
            ASSERT_EQ(presenter.restarts.size(), 1U);
            EXPECT_EQ(presenter.restarts.front().first, *existing);
            EXPECT_EQ(presenter.restarts.front().second, 25.0) << "the setting as it is now";
            EXPECT_EQ(presenter.opened.size(), openedBefore);
            EXPECT_EQ(chimes, chimesBefore) << "an extended popup does not chime";
            EXPECT_TRUE(presenter.closed.isEmpty());
        } else {
            EXPECT_TRUE(presenter.restarts.empty());
            ASSERT_EQ(presenter.opened.size(), openedBefore + 1);
            EXPECT_EQ(presenter.opened.back().entryId, garden.id());
        }
        QList<QUuid> open;
        for (const PopupCoordinator::Popup& popup : coordinator.popups()) {
            open << popup.id;
        }
        for (const QUuid& id : open) {
            finish(id);
        }
    }
}

// Recording an event refreshes the status panel and asks the console for a
// snapshot: that work must not hold up the popup's stream.
TEST_F(PopupCoordinatorTest, AnEventsPopupOpensBeforeTheEventIsRecordedAndTheRecordFollows)
{
    const qsizetype before = recorded();
    std::optional<qsizetype> recordsWhileOpening;
    presenter.whileOpening = [&] { recordsWhileOpening = recorded(); };
    coordinator.show(event(garden));
    settle();
    ASSERT_TRUE(recordsWhileOpening.has_value());
    EXPECT_EQ(*recordsWhileOpening, before) << "the event was recorded before its popup opened";
    EXPECT_EQ(recorded(), before + 1);
}

TEST_F(PopupCoordinatorTest, TwoEventsBeforeTheStreamAddressOpenOnePopup)
{
    coordinator.show(event(garden));
    coordinator.show(event(garden));
    settle();
    ASSERT_EQ(presenter.opened.size(), 1U);
    EXPECT_EQ(presenter.restarts.size(), 1U) << "the second event found the first one's popup";
    EXPECT_EQ(recorded(), 2);
    EXPECT_EQ(chimes, 1);
}

TEST_F(PopupCoordinatorTest, ANewPopupClosesTheOthersOnlyWhenOneCameraIsToShowAndKeepsTheBusyOnes)
{
    // What the other camera's popup is doing when the new one comes.
    struct Case {
        const char* name;
        bool showAll;
        PopupPresenter::WindowState state;
        bool closes;
    };
    const Case cases[] = {
        {"all cameras shown", true, {}, false},
        {"one camera, idle popup", false, {}, true},
        // A menu holds a popup open for the pointer, not against a new camera.
        {"one camera, mute menu open", false, {}, true},
        {"one camera, question open", false, {false, false, false, true}, false},
        {"one camera, file dialog open", false, {false, false, false, true}, false},
        {"one camera, talking", false, {false, false, true, false}, false},
        {"one camera, sliding out", false, {false, true, false, false}, false},
        {"all cameras shown, talking", true, {false, false, true, false}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        settings->setShowAllActiveCameras(true);
        const std::optional<QUuid> other = open(door);
        ASSERT_TRUE(other);
        presenter.states[*other] = c.state;
        settings->setShowAllActiveCameras(c.showAll);
        presenter.closed.clear();
        const std::optional<QUuid> mine = open(garden);
        ASSERT_TRUE(mine);
        EXPECT_EQ(presenter.closed.contains(*other), c.closes);
        EXPECT_FALSE(presenter.closed.contains(*mine));
        finish(*other);
        finish(*mine);
    }
}

TEST_F(PopupCoordinatorTest, TheCropSelectionClosesEveryPopupAndSavesTheCropToTheEntry)
{
    const std::optional<QUuid> talking = open(door);
    ASSERT_TRUE(talking);
    presenter.states[*talking].talking = true;
    const std::optional<QUuid> held = open(garden, Trigger::hotkey);
    ASSERT_TRUE(held);
    presenter.states[*held].held = true;

    coordinator.showCropSelection(garden);
    ASSERT_TRUE(TestEventLoop::waitUntil([&] { return presenter.crops.size() == 1; }));
    EXPECT_EQ(presenter.closed, (QList<QUuid>{*talking, *held})) << "busy ones too";
    const CropPopupOrder& crop = presenter.crops.front();
    EXPECT_EQ(crop.entryId, garden.id());
    EXPECT_EQ(crop.streamURL, QStringLiteral("rtsp://127.0.0.1:8554/garten"));

    crop.onCropSave(CameraCrop{0.25, 0.25, 0.5, 0.5}, QSizeF(320, 180), QSizeF(640, 360));
    const std::optional<WebhookMapping> saved = settings->mappingForEntry(garden.id());
    ASSERT_TRUE(saved);
    ASSERT_TRUE(saved->crop);
    EXPECT_DOUBLE_EQ(saved->crop->width, 0.5);
    EXPECT_DOUBLE_EQ(saved->width, 320);
    EXPECT_DOUBLE_EQ(saved->height, 180);

    // Without a stream address nothing opens and nothing closes.
    WebhookMapping noStream = door;
    noStream.rtspsURL.clear();
    presenter.closed.clear();
    coordinator.showCropSelection(noStream);
    settle();
    EXPECT_EQ(presenter.crops.size(), 1U);
    EXPECT_TRUE(presenter.closed.isEmpty());
}

TEST_F(PopupCoordinatorTest, ChangingTheLayoutClosesThePopupsOfTheOtherAtOnceButNotTheCropSelection)
{
    const std::optional<QUuid> full = open(door);
    ASSERT_TRUE(full);
    coordinator.showCropSelection(garden);
    ASSERT_TRUE(TestEventLoop::waitUntil([&] { return presenter.crops.size() == 1; }));
    finish(*full);
    const std::optional<QUuid> fullAgain = open(door);
    ASSERT_TRUE(fullAgain);
    const QUuid crop = presenter.crops.front().id;

    settings->setPopupLayoutMode(PopupLayoutMode::miniature);
    EXPECT_EQ(presenter.closedAtOnce, QList<QUuid>{*fullAgain});
    finish(*fullAgain);
    // Of the other camera: the crop selection's camera would only extend it.
    const std::optional<QUuid> miniature = open(door);
    ASSERT_TRUE(miniature);
    EXPECT_TRUE(presenter.opened.back().miniature);

    presenter.closedAtOnce.clear();
    settings->setPopupLayoutMode(PopupLayoutMode::full);
    EXPECT_EQ(presenter.closedAtOnce, QList<QUuid>{*miniature});
    EXPECT_FALSE(presenter.closedAtOnce.contains(crop));
}

// What the settings page changes while popups are open: the volume and the
// side reach the miniatures at once, the layout mode after the popups of
// the other layout closed; a new duration or margin leaves the open popups
// as they are and holds from the next event and the next popup.
TEST_F(PopupCoordinatorTest, SettingsChangedWhilePopupsAreOpenReachThemAsEachSettingSays)
{
    const std::optional<QUuid> popup = open(garden);
    ASSERT_TRUE(popup);
    EXPECT_EQ(presenter.opened.back().autoCloseSeconds, 25);

    settings->setAutoCloseTimeout(40);
    settings->setEdgeMargin(600);
    EXPECT_TRUE(presenter.changes.isEmpty());
    EXPECT_TRUE(presenter.restarts.empty()) << "the open popup keeps the time it runs";
    // The next event of its camera restarts it with the new duration.
    fire(Trigger::event, garden);
    ASSERT_TRUE(TestEventLoop::waitUntil([&] { return !presenter.restarts.empty(); }));
    EXPECT_EQ(presenter.restarts.back(), std::make_pair(*popup, 40.0));
    // The next popup takes the new duration and, with it, is narrower than
    // the screen less twice the new margin.
    ASSERT_TRUE(open(door));
    EXPECT_EQ(presenter.opened.back().autoCloseSeconds, 40);
    EXPECT_EQ(presenter.opened.back().size, QSize(720, 405));
    EXPECT_TRUE(presenter.changes.isEmpty());

    settings->setMiniatureVolume(30);
    settings->setDefaultPosition(PopupPosition::left);
    settings->setMiniatureVolume(30);
    EXPECT_EQ(presenter.changes,
              QStringList({QStringLiteral("volume after 0 closed"), QStringLiteral("side after 0 closed")}))
        << "each change once";
    settings->setPopupLayoutMode(PopupLayoutMode::miniature);
    EXPECT_EQ(presenter.changes.last(), QStringLiteral("layout after 2 closed"));

    presenter.changes.clear();
    coordinator.setPresenter(nullptr);
    settings->setMiniatureVolume(70);
    settings->setPopupLayoutMode(PopupLayoutMode::full);
    coordinator.setPresenter(&presenter);
    EXPECT_TRUE(presenter.changes.isEmpty()) << "nothing to tell without a view";
}

TEST_F(PopupCoordinatorTest, APopupGetsTheControlsItsCameraCanUse)
{
    const QUuid gong = QUuid::createUuid();
    announcements = {gong};
    CameraAction url;
    url.title = QStringLiteral("Tor");
    url.url = QStringLiteral("https://tor.local/auf");
    CameraAction announcement;
    announcement.title = QStringLiteral("Gong");
    announcement.soundId = gong;
    CameraAction deleted = announcement;
    deleted.title = QStringLiteral("Weg");
    deleted.soundId = QUuid::createUuid();
    CameraAction empty;
    empty.title = QStringLiteral("Leer");
    garden.actions = {url, announcement, deleted, empty};
    garden.showNameAndTime = true;
    garden.rememberZoom = true;
    door.actions = garden.actions;
    door.showNameAndTime = false;
    settings->setMappings({garden, door});

    struct Case {
        const char* name;
        const WebhookMapping& entry;
        bool canTalk;
        QStringList actions;
        bool chip;
    };
    const Case cases[] = {
        {"camera with speaker", garden, true, {QStringLiteral("Tor"), QStringLiteral("Gong")}, true},
        {"camera without speaker", garden, false, {QStringLiteral("Tor")}, true},
        {"no name and time", door, true, {QStringLiteral("Tor"), QStringLiteral("Gong")}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        canTalk = c.canTalk;
        const std::optional<QUuid> id = open(c.entry, Trigger::hotkey);
        ASSERT_TRUE(id);
        const PopupOrder& order = presenter.opened.back();
        QStringList titles;
        for (const CameraAction& action : order.actions) {
            titles << action.title;
        }
        EXPECT_EQ(titles, c.actions);
        EXPECT_EQ(order.overlay.talk.has_value(), c.canTalk);
        EXPECT_EQ(static_cast<bool>(order.overlay.chip), c.chip);
        // No console: every camera may have a microphone.
        EXPECT_TRUE(order.overlay.sound.has_value());
        EXPECT_EQ(order.overlay.cameraName, c.entry.label);
        EXPECT_EQ(order.autoCloseSeconds, 25.0);
        EXPECT_EQ(order.rememberZoom, c.entry.rememberZoom);
        EXPECT_FALSE(order.snapshotSource) << "no console camera, no stills";
        finish(*id);
    }

    // The mute menu mutes the popup's camera.
    const std::optional<QUuid> id = open(door, Trigger::hotkey);
    ASSERT_TRUE(id);
    presenter.opened.back().overlay.onMute(MuteDuration::defaultShort());
    EXPECT_TRUE(settings->muteSchedule().isMuted(UuidText::format(door.id()), harness.clock.now()));
}

TEST_F(PopupCoordinatorTest, WithoutAViewEventsAreStillRecordedAndNothingOpens)
{
    coordinator.setPresenter(nullptr);
    coordinator.show(event(garden));
    coordinator.showManualPopup(door, QStringLiteral("Hotkey"));
    settle();
    EXPECT_EQ(recorded(), 1);
    EXPECT_TRUE(coordinator.popups().empty());
    EXPECT_EQ(chimes, 0);
}

TEST_F(PopupCoordinatorTest, NoScreenOpensNothing)
{
    presenter.area.reset();
    coordinator.show(event(garden));
    settle();
    EXPECT_TRUE(presenter.opened.empty());
    EXPECT_TRUE(coordinator.popups().empty());
}

// Open, expire, replace (also while a question is open or a miniature
// slides out) and the crop selection: the view holds something of exactly
// the popups the coordinator lists, and drops it as the popup goes.
TEST_F(PopupCoordinatorTest, TheViewsHeldGoWithTheOpenPopupsThroughOpenCloseReplaceAndExpire)
{
    const std::optional<QUuid> first = open(garden);
    const std::optional<QUuid> second = open(door);
    ASSERT_TRUE(first && second);
    EXPECT_TRUE(viewsAgree()) << "two opened";
    EXPECT_EQ(presenter.liveViews, QList<QUuid>({*first, *second}));

    // The door popup's time runs out; its window reports the close.
    finish(*second);
    EXPECT_TRUE(viewsAgree()) << "one expired";

    // One camera at a time: the door replaces the garden, which is asking
    // a question and so stays until it is answered.
    settings->setShowAllActiveCameras(false);
    presenter.states[*first].held = true;
    const std::optional<QUuid> replacing = open(door);
    ASSERT_TRUE(replacing);
    EXPECT_FALSE(presenter.closed.contains(*first));
    EXPECT_TRUE(viewsAgree()) << "replaced while asking";
    presenter.states[*first].held = false;
    finish(*first);
    EXPECT_TRUE(viewsAgree()) << "answered and closed";

    // A miniature sliding out stays listed, with its view, until its
    // slide ends; the next one opens beside it.
    settings->setPopupLayoutMode(PopupLayoutMode::miniature);
    for (const QUuid& id : presenter.closedAtOnce)
        finish(id);
    EXPECT_TRUE(viewsAgree()) << "the full popups closed for the miniatures";
    const std::optional<QUuid> miniature = open(garden);
    ASSERT_TRUE(miniature);
    presenter.states[*miniature].leaving = true;
    const std::optional<QUuid> next = open(door);
    ASSERT_TRUE(next);
    EXPECT_TRUE(viewsAgree()) << "one sliding out, one new";
    finish(*miniature);
    EXPECT_TRUE(viewsAgree()) << "the slide ended";

    // The crop selection replaces every popup.
    bool cropOpened = false;
    coordinator.showCropSelection(garden);
    cropOpened = TestEventLoop::waitUntil([&] { return !presenter.crops.empty(); });
    ASSERT_TRUE(cropOpened);
    for (const QUuid& id : presenter.closed)
        finish(id);
    EXPECT_TRUE(viewsAgree()) << "the crop selection alone";
    EXPECT_EQ(presenter.liveViews, QList<QUuid>({presenter.crops.back().id}));

    // A view handed over for a popup that is not open is dropped at once.
    EXPECT_FALSE(coordinator.attachView(QUuid::createUuid(), std::make_unique<RecordingPresenter::TrackedView>(
                                                                 presenter.liveViews, QUuid::createUuid())));
    EXPECT_TRUE(viewsAgree()) << "a stray view";

    // Without the view every popup and what it held goes.
    coordinator.setPresenter(nullptr);
    EXPECT_TRUE(presenter.liveViews.isEmpty());
    coordinator.setPresenter(&presenter);
}

} // namespace
