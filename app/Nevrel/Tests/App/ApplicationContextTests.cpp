#include "App/ApplicationContext.h"
#include "App/ApplicationShell.h"

#include "Media/DecodeThreads.h"
#include "Media/VideoPlayer.h"
#include "Support/TestKeychain.h"

#include "Platform/ClockChangeSource.h"
#include "Platform/MemoryUserDefaults.h"
#include "Platform/NetworkPathMonitor.h"
#include "Platform/SystemWakeMonitor.h"
#include "Services/Console/ProtectSession.h"
#include "Services/Events/CameraActionRunner.h"
#include "Services/Events/EventLog.h"
#include "Services/Events/EventRuleService.h"
#include "Services/Events/ProtectEventService.h"
#include "Services/Hotkeys/GlobalHotkeyManager.h"
#include "Services/Onboarding/OnboardingModelFactory.h"
#include "Services/Popup/PopupCoordinator.h"
#include "Services/Relay/WebSocketClient.h"
#include "Services/Secrets/KeychainSecretStore.h"
#include "Services/Secrets/KeychainStore.h"
#include "Services/Settings/AppConfig.h"
#include "Services/Settings/SettingsStore.h"
#include "Services/Shell/StatusItemController.h"
#include "Services/Sound/SoundStore.h"
#include "Services/Talkback/TalkbackService.h"
#include "Services/Tunnel/Controller/TunnelController.h"
#include "Services/Update/UpdateService.h"
#include "Views/Tray/StatusPanel.h"
#include "Views/Tray/TrayController.h"

#include "AppCore/SecretVault.h"
#include "AppCore/UuidText.h"

#include "Support/FakePlatform.h"
#include "Support/FakeSecretBackend.h"
#include "Support/LogCapture.h"
#include "Support/SettingsStoreHarness.h"

#include "RtspTestSource.h"
#include "ScreenGrab.h"
#include "TestEventLoop.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTimer>

#include <atomic>
#include <condition_variable>
#include <mutex>

#include <gtest/gtest.h>

namespace {

// What the keychain holds for one secret, read from the fake's item.
std::optional<QString> keychainValue(const FakeSecretBackend& keyring, const QString& service, const QString& account)
{
    const std::optional<QByteArray> item = keyring.stored(KeychainStore::secretsService, KeychainStore::secretsAccount);
    const std::optional<SecretVault> vault = item ? SecretVault::decode(*item) : std::nullopt;
    return vault ? vault->value(service, account) : std::nullopt;
}

// A keyring whose first read does not answer until the test lets it.
class StalledSecretBackend : public FakeSecretBackend {
public:
    SecretRead read(const QString& service, const QString& account) override
    {
        {
            std::unique_lock guard(m_lock);
            m_waiting = true;
            m_changed.notify_all();
            m_changed.wait(guard, [this] { return m_released; });
        }
        return FakeSecretBackend::read(service, account);
    }
    bool isWaiting()
    {
        std::lock_guard guard(m_lock);
        return m_waiting;
    }
    void release()
    {
        std::lock_guard guard(m_lock);
        m_released = true;
        m_changed.notify_all();
    }

private:
    std::mutex m_lock; // guards m_waiting and m_released
    std::condition_variable m_changed;
    bool m_waiting = false;
    bool m_released = false;
};

class ApplicationContextTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { TestEventLoop::ensureApplication(); }
    void TearDown() override { TestKeychain::restart(std::make_shared<FakeSecretBackend>()); }

    // A platform of fakes only: nothing of it reaches the desktop, the
    // keyring, a sound device or the network.
    ApplicationContext::Platform platform(std::shared_ptr<SecretBackend> backend)
    {
        // The update staging and installed builds stay in the temporary folder.
        qputenv("XDG_CACHE_HOME", files.filePath(QStringLiteral("cache")).toUtf8());
        qputenv("XDG_DATA_HOME", files.filePath(QStringLiteral("data")).toUtf8());
        return fakes.make(std::move(backend));
    }

    std::unique_ptr<ApplicationContext> makeReady(std::shared_ptr<SecretBackend> backend)
    {
        auto context = std::make_unique<ApplicationContext>(platform(std::move(backend)));
        EXPECT_TRUE(TestEventLoop::waitUntil([&] { return context->isReady(); }));
        return context;
    }

    QTemporaryDir files;
    // What the platform was made of; the context owns the fakes.
    FakePlatform fakes{files.path()};
};

TEST_F(ApplicationContextTest, BuildsTheWholeGraphAndTearsItDownInReverse)
{
    auto keyring = std::make_shared<FakeSecretBackend>();
    auto context = std::make_unique<ApplicationContext>(platform(keyring));
    EXPECT_EQ(context->settings(), nullptr) << "services wait for the secrets";
    bool announced = false;
    QObject::connect(context.get(), &ApplicationContext::servicesReady, [&] { announced = true; });
    ASSERT_TRUE(TestEventLoop::waitUntil([&] { return context->isReady(); }));
    EXPECT_TRUE(announced);

    ASSERT_NE(context->settings(), nullptr);
    EXPECT_NE(context->eventLog(), nullptr);
    EXPECT_NE(context->session(), nullptr);
    EXPECT_NE(context->actions(), nullptr);
    EXPECT_NE(context->rules(), nullptr);
    ASSERT_NE(context->talkback(), nullptr);
    ASSERT_NE(context->sounds(), nullptr);
    // The sound library lives where the platform says.
    EXPECT_TRUE(QFileInfo(files.filePath(QStringLiteral("sounds"))).isDir());
    ASSERT_NE(context->consoleEvents(), nullptr);
    ASSERT_NE(context->relay(), nullptr);
    // No camera entry is triggered through the relay yet.
    EXPECT_FALSE(context->relay()->isRunning());
    // A fresh installation got its id, stored in the context's defaults.
    EXPECT_EQ(context->settings()->installationId().size(), 32);
    EXPECT_TRUE(fakes.defaults->contains(SettingsStore::storageKey));

    // Both event sources reach the context's one trigger signal.
    QStringList triggers;
    QObject::connect(context.get(), &ApplicationContext::triggered,
                     [&](const TriggerEvent& event) { triggers << event.webhookId(); });
    emit context->relay()->triggered(TriggerEvent(QStringLiteral("relay"), {}, {}, Date::now()));
    emit context->consoleEvents()->triggered(TriggerEvent(QStringLiteral("console"), {}, {}, Date::now()));
    EXPECT_EQ(triggers, QStringList({QStringLiteral("relay"), QStringLiteral("console")}));

    // The event log keeps its history in the context's defaults, written a
    // moment after the change on the context's timers.
    WebhookMapping mapping;
    mapping.label = QStringLiteral("Garten");
    context->eventLog()->record(mapping, QStringLiteral("Person"), Date::now());
    EXPECT_FALSE(fakes.defaults->contains(EventLog::storageKey.toString()));
    fakes.timers->advance(1);
    EXPECT_TRUE(fakes.defaults->contains(EventLog::storageKey.toString()));

    // A secret set through the settings reaches the keyring by the end.
    ASSERT_TRUE(context->settings()->setProtectAPIKey(QStringLiteral("schluessel")));

    LogCapture logs;
    context.reset();
    EXPECT_EQ(
        logs.linesStartingWith(QStringLiteral("Shutdown:")),
        QStringList({QStringLiteral("Shutdown: video decoders ended"), QStringLiteral("Shutdown: relay client stopped"),
                     QStringLiteral("Shutdown: console event stream stopped"),
                     QStringLiteral("Shutdown: console session closed"), QStringLiteral("Shutdown: settings closed"),
                     QStringLiteral("Shutdown: secret writes finished")}));
    EXPECT_EQ(KeychainStore(keyring).string(KeychainStore::apiKeyService, KeychainStore::defaultAccount),
              std::optional<QString>(QStringLiteral("schluessel")));
}

// The update service works in the installation and staging the platform
// gives: the build an update replaced and the attempts an earlier run left
// go from there, and nothing is started.
TEST_F(ApplicationContextTest, UpdatesUseTheInstallationAndStagingOfThePlatform)
{
    const QString replaced = files.filePath(QStringLiteral("installation/versions/7"));
    const QString leftover = files.filePath(QStringLiteral("staging/NevrelUpdate-0A1B"));
    ASSERT_TRUE(QDir().mkpath(replaced));
    ASSERT_TRUE(QDir().mkpath(leftover));
    ASSERT_TRUE(QFile::setPermissions(files.filePath(QStringLiteral("staging")),
                                      QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
    ApplicationContext::Platform made = platform(std::make_shared<FakeSecretBackend>());
    made.replacedBuild = 7;
    ApplicationContext context(std::move(made));
    ASSERT_TRUE(TestEventLoop::waitUntil([&] { return context.isReady(); }));

    EXPECT_FALSE(QFileInfo::exists(replaced)) << "the replaced build stayed";
    EXPECT_FALSE(QFileInfo::exists(leftover)) << "the staging's leftover stayed";
    EXPECT_TRUE(QFileInfo(files.filePath(QStringLiteral("staging"))).isDir());
    EXPECT_TRUE(fakes.processLauncher->started.isEmpty());
    EXPECT_TRUE(fakes.chimeOutput->played.isEmpty());
}

TEST_F(ApplicationContextTest, QuittingWhileALiveVideoPlaysEndsItsDecodeThread)
{
    if (!RtspTestSource::isAvailable()) {
        GTEST_SKIP() << "the RTSP source program was not built";
    }
    RtspTestSource source;
    QString error;
    ASSERT_TRUE(source.start({}, &error)) << error.toStdString();
    auto context = makeReady(std::make_shared<FakeSecretBackend>());
    // A popup's player, still open when the application quits.
    const std::unique_ptr<VideoPlayer> player = context->videoPlayers()();
    player->play(QUrl(source.url(QStringLiteral("/h264"))), MediaOptions{});
    ASSERT_TRUE(TestEventLoop::waitUntil([&] { return player->statistics().decodedVideo > 0; }, 20'000));
    EXPECT_EQ(context->decodeThreads().running(), 1);

    LogCapture logs;
    context->shutDown();
    EXPECT_EQ(context->decodeThreads().count(), 0) << "a decode thread outlived the shutdown";
    EXPECT_TRUE(
        logs.linesStartingWith(QStringLiteral("Shutdown:")).contains(QStringLiteral("Shutdown: video decoders ended")));
    const std::unique_ptr<VideoPlayer> late = context->videoPlayers()();
    late->play(QUrl(source.url(QStringLiteral("/h264"))), MediaOptions{});
    EXPECT_EQ(late->state(), VideoPlayerState::error) << "no stream starts once the application ends";
    EXPECT_EQ(context->decodeThreads().count(), 0);
}

// The Gong is the application's own chime, so it is there on every
// desktop, whatever sound theme the system has.
TEST_F(ApplicationContextTest, AFirstStartPutsTheOwnChimeIntoTheLibraryAsGong)
{
    auto context = makeReady(std::make_shared<FakeSecretBackend>());
    ASSERT_NE(context->sounds(), nullptr);
    std::optional<Announcement> gong;
    for (const Announcement& entry : context->sounds()->settings().announcements) {
        if (entry.name == QStringLiteral("Gong"))
            gong = entry;
    }
    ASSERT_TRUE(gong);
    ASSERT_TRUE(gong->fileName);
    QFile copy(files.filePath(QStringLiteral("sounds/") + *gong->fileName));
    QFile chime(QStringLiteral(":/sounds/popup-chime.wav"));
    ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
    ASSERT_TRUE(chime.open(QIODevice::ReadOnly));
    EXPECT_EQ(copy.readAll(), chime.readAll());
    EXPECT_TRUE(copy.permissions() & QFileDevice::WriteOwner);
    EXPECT_NEAR(gong->duration, 0.9, 0.01);
    EXPECT_TRUE(fakes.defaults->boolean(SoundStore::gongSeededKey));
}

TEST_F(ApplicationContextTest, RelayRunsWhileACameraEntryIsTriggeredThroughIt)
{
    auto context = makeReady(std::make_shared<FakeSecretBackend>());
    // A relay to connect to (a closed port of this machine).
    ASSERT_TRUE(AppConfig::setRelayHost(*fakes.defaults, QStringLiteral("127.0.0.1:9")));
    SettingsStore& settings = *context->settings();
    WebSocketClient& relay = *context->relay();
    QList<bool> switches;
    QObject::connect(context.get(), &ApplicationContext::relayRunningChanged,
                     [&](bool running) { switches << running; });

    WebhookMapping consoleOnly;
    consoleOnly.label = QStringLiteral("Einfahrt");
    consoleOnly.webhookTriggerEnabled = false;
    settings.setMappings({consoleOnly});
    EXPECT_FALSE(context->isRelayRunning());
    EXPECT_FALSE(relay.isRunning());

    WebhookMapping viaRelay;
    viaRelay.label = QStringLiteral("Garten");
    settings.setMappings({consoleOnly, viaRelay});
    EXPECT_TRUE(context->isRelayRunning());
    EXPECT_TRUE(relay.isRunning());
    // Another change while it is wanted starts nothing again.
    viaRelay.label = QStringLiteral("Garten hinten");
    settings.setMappings({consoleOnly, viaRelay});

    settings.setMappings({consoleOnly});
    EXPECT_FALSE(context->isRelayRunning());
    EXPECT_FALSE(relay.isRunning());
    EXPECT_EQ(switches, QList<bool>({true, false}));
}

TEST_F(ApplicationContextTest, ServiceRulesHoldWithoutAnyWindow)
{
    // A record of a camera entry that is gone, left by an earlier run.
    QByteArray history;
    {
        EventLog earlier{EventLog::Storage{[] { return std::optional<QByteArray>(); },
                                           [&](const QByteArray& data) { history = data; }},
                         {}};
        WebhookMapping gone;
        earlier.record(gone, QStringLiteral("Person"), Date::now());
    }
    ApplicationContext::Platform made = platform(std::make_shared<FakeSecretBackend>());
    fakes.defaults->setData(EventLog::storageKey.toString(), history);
    // Only the context: no shell, no tray icon, no popup view.
    auto context = std::make_unique<ApplicationContext>(std::move(made));
    ASSERT_TRUE(TestEventLoop::waitUntil([&] { return context->isReady(); }));
    ASSERT_NE(context->settings(), nullptr);
    EXPECT_TRUE(context->eventLog()->history().records().isEmpty()) << "the entry list at the start already drops it";
    SettingsStore& settings = *context->settings();

    // The tunnel hears whether the console's event socket is open.
    EXPECT_FALSE(context->tunnel().isEventsSocketOpen());
    emit context->consoleEvents()->statusChanged(ConnectionStatus::connected);
    EXPECT_TRUE(context->tunnel().isEventsSocketOpen());
    emit context->consoleEvents()->statusChanged(ConnectionStatus::disconnected);
    EXPECT_FALSE(context->tunnel().isEventsSocketOpen());

    // A trigger is recorded for its camera entry; a deleted entry's records go.
    WebhookMapping garden;
    garden.webhookId = QStringLiteral("garten");
    WebhookMapping door;
    door.webhookId = QStringLiteral("tuer");
    settings.setMappings({garden, door});
    emit context->relay()->triggered(TriggerEvent(garden.webhookId, {}, {}, Date::now(), garden.entryId));
    emit context->consoleEvents()->triggered(TriggerEvent(door.webhookId, {}, {}, Date::now(), door.entryId));
    // Recorded once the popups had their turn.
    TestEventLoop::waitUntil([&] { return context->eventLog()->history().records().size() >= 2; });
    ASSERT_EQ(context->eventLog()->history().records().size(), 2);
    settings.setMappings({door});
    ASSERT_EQ(context->eventLog()->history().records().size(), 1);
    EXPECT_EQ(context->eventLog()->history().records().first().entryId(), UuidText::format(door.entryId));
}

// What the status icon shows and the timers behind it belong to the
// application, not to the icon: without any tray, update checks run, a mute
// ends on time, a wake or a changed clock ends mutes that ran out meanwhile,
// and the connections' states reach the status item.
TEST_F(ApplicationContextTest, TheStatusItemRunsItsTimersAndFollowsTheServicesWithoutATray)
{
    // The platform's update server refuses at once: each check ends quickly.
    auto context = std::make_unique<ApplicationContext>(platform(std::make_shared<FakeSecretBackend>()));
    FakeTimers& timers = *fakes.timers;
    FakeClock& clock = fakes.clock;
    ASSERT_TRUE(TestEventLoop::waitUntil([&] { return context->isReady(); }));
    SettingsStore& settings = *context->settings();
    StatusItemController& status = *context->statusItem();

    int checks = 0;
    QObject::connect(context->updates(), &UpdateService::checkFinished, [&] { ++checks; });
    timers.advance(0);
    EXPECT_TRUE(TestEventLoop::waitUntil([&] { return checks == 1; })) << "the first check runs at start";
    timers.advance(StatusItemController::updateCheckSeconds);
    EXPECT_TRUE(TestEventLoop::waitUntil([&] { return checks == 2; })) << "and again half an hour later";

    settings.muteAll(MuteDuration::defaultShort());
    ASSERT_TRUE(settings.muteSchedule().globalUntil());
    EXPECT_TRUE(status.muteExpiryDue());
    timers.advance(MuteDuration::defaultShort().seconds() + 1);
    EXPECT_FALSE(settings.muteSchedule().globalUntil()) << "the mute ended on time";

    struct Jump {
        const char* name;
        std::function<void()> announce;
    };
    const Jump jumps[] = {
        {"wake", [&] { emit context->wakeMonitor().didWake(); }},
        {"clock change", [&] { emit context->clockChanges()->clockChanged(); }},
    };
    for (const Jump& jump : jumps) {
        SCOPED_TRACE(jump.name);
        settings.muteAll(MuteDuration::defaultShort());
        ASSERT_TRUE(settings.muteSchedule().globalUntil());
        // The clock moved past the end without the timer running.
        clock.advance(MuteDuration::defaultShort().seconds() + 1);
        jump.announce();
        EXPECT_FALSE(settings.muteSchedule().globalUntil());
        EXPECT_FALSE(status.muteExpiryDue());
    }

    EXPECT_EQ(status.summary().protect, ConnectionStatus::disconnected);
    emit context->consoleEvents()->statusChanged(ConnectionStatus::connected);
    EXPECT_EQ(status.summary().protect, ConnectionStatus::connected);
    emit context->relay()->statusChanged(ConnectionStatus::connecting);
    EXPECT_EQ(status.summary().relay, ConnectionStatus::connecting);

    // No check runs once the application quits.
    context->shutDown();
    timers.advance(StatusItemController::updateCheckSeconds);
    EXPECT_EQ(checks, 2);
}

// The whole graph runs on a platform of fakes: every platform piece the
// context works with is the one it was given, nothing of the desktop is
// built behind the test's back, and the fakes are what the services use.
TEST_F(ApplicationContextTest, RunsOnAPlatformOfFakesOnly)
{
    ApplicationContext::Platform made = platform(std::make_shared<FakeSecretBackend>());
    ASSERT_EQ(made.completeFromDesktop(), QStringList()) << "a piece of the desktop would be built";
    LogCapture logs;
    auto context = std::make_unique<ApplicationContext>(std::move(made));
    ASSERT_TRUE(TestEventLoop::waitUntil([&] { return context->isReady(); }));
    SettingsStore& settings = *context->settings();

    EXPECT_EQ(context->desktop(), fakes.desktop);
    EXPECT_EQ(context->reduceMotion(), fakes.reduceMotion);
    EXPECT_EQ(context->clockChanges(), fakes.clockChanges);
    EXPECT_EQ(context->popupKeyGrabber(), fakes.popupKeyGrabber);
    EXPECT_EQ(context->buttonPresses(), fakes.buttonPresses);
    EXPECT_EQ(&context->timers(), fakes.timers);
    EXPECT_EQ(&context->wakeMonitor(), fakes.wakeMonitor);
    EXPECT_EQ(fakes.pathMonitor->starts, 1) << "the router follows the fake network path";

    // A camera's hotkey is grabbed on the fake and opens that camera's popup.
    WebhookMapping garden;
    garden.label = QStringLiteral("Garten");
    garden.webhookId = QStringLiteral("garten");
    garden.hotkey = CameraHotkey({CameraHotkey::HotkeyStep{17, CameraHotkey::commandMask}});
    settings.setMappings({garden});
    ASSERT_TRUE(fakes.hotkeyGrabber->isGrabbed(17, CameraHotkey::commandMask));
    EXPECT_TRUE(fakes.popupKeyGrabber->grabs.isEmpty());
    EXPECT_TRUE(fakes.hotkeyGrabber->press(17, CameraHotkey::commandMask));
    EXPECT_TRUE(TestEventLoop::waitUntil([&] { return logs.contains(QStringLiteral("No stream URL for Garten")); }))
        << "the hotkey did not reach the popups";

    // Update checks and mute ends run on the fake timers.
    int checks = 0;
    QObject::connect(context->updates(), &UpdateService::checkFinished, [&] { ++checks; });
    fakes.timers->advance(0);
    EXPECT_TRUE(TestEventLoop::waitUntil([&] { return checks == 1; }));
    settings.muteAll(MuteDuration::defaultShort());
    fakes.timers->advance(MuteDuration::defaultShort().seconds() + 1);
    EXPECT_FALSE(settings.muteSchedule().globalUntil()) << "the mute did not end on the fake timers";
    // A wall-clock change on the fake ends a mute that ran out meanwhile.
    settings.muteAll(MuteDuration::defaultShort());
    fakes.clock.advance(MuteDuration::defaultShort().seconds() + 1);
    emit fakes.clockChanges->clockChanged();
    EXPECT_FALSE(settings.muteSchedule().globalUntil());

    EXPECT_TRUE(fakes.processLauncher->started.isEmpty());
    // The fakes go with the context; the tunnel library tells its stop.
    std::atomic<bool> stopped{false};
    fakes.tunnelLibrary->onStop = [&stopped] { stopped = true; };
    context.reset();
    EXPECT_TRUE(stopped) << "the fake tunnel library was not stopped at the end";
    EXPECT_EQ(logs.linesStartingWith(QStringLiteral("Shutdown:")).size(), 6);
}

// A platform a test left a piece out of is refused, naming what is missing,
// instead of being filled with the desktop's own behind the test's back;
// only the pieces that may be absent on a desktop may stay empty.
TEST_F(ApplicationContextTest, RefusesAPlatformWithAPieceMissingAndNamesIt)
{
    struct Gap {
        const char* name;
        std::function<void(ApplicationContext::Platform&)> leaveOut;
    };
    const Gap gaps[] = {
        {"timers", [](ApplicationContext::Platform& made) { made.timers.reset(); }},
        {"tunnelLibrary", [](ApplicationContext::Platform& made) { made.tunnelLibrary.reset(); }},
        {"defaults", [](ApplicationContext::Platform& made) { made.defaults.reset(); }},
        {"soundsFolder", [](ApplicationContext::Platform& made) { made.soundsFolder.clear(); }},
        {"updateStaging", [](ApplicationContext::Platform& made) { made.updateStaging.reset(); }},
        {"popupKeyGrabber", [](ApplicationContext::Platform& made) { made.popupKeyGrabber.reset(); }},
        {"talkbackConnections", [](ApplicationContext::Platform& made) { made.talkbackConnections = nullptr; }},
    };
    for (const Gap& gap : gaps) {
        SCOPED_TRACE(gap.name);
        ApplicationContext::Platform made = platform(std::make_shared<FakeSecretBackend>());
        gap.leaveOut(made);
        try {
            ApplicationContext context(std::move(made));
            ADD_FAILURE() << "the context took a platform without " << gap.name;
        } catch (const ApplicationContext::IncompletePlatform& refusal) {
            EXPECT_EQ(refusal.missing(), QStringList{QLatin1String(gap.name)});
            EXPECT_NE(std::string(refusal.what()).find(gap.name), std::string::npos) << refusal.what();
        }
    }

    // Every missing piece is named at once.
    ApplicationContext::Platform bare;
    bare.defaults = std::make_unique<MemoryUserDefaults>();
    EXPECT_EQ(bare.missingPieces().size(), 24) << bare.missingPieces().join(QLatin1Char(' ')).toStdString();
    EXPECT_THROW(ApplicationContext{std::move(bare)}, ApplicationContext::IncompletePlatform);

    // No do-not-disturb source, no replaced build and no watch of presses
    // elsewhere on the desktop are a whole platform.
    ApplicationContext::Platform plain = platform(std::make_shared<FakeSecretBackend>());
    plain.buttonPresses.reset();
    EXPECT_TRUE(plain.doNotDisturbSources.empty());
    EXPECT_FALSE(plain.replacedBuild);
    EXPECT_EQ(plain.missingPieces(), QStringList());
    ApplicationContext context(std::move(plain));
    EXPECT_TRUE(TestEventLoop::waitUntil([&] { return context.isReady(); }));
    EXPECT_EQ(context.buttonPresses(), nullptr);
}

// The areas go in reverse order of their building: what uses another area
// goes before it, and the platform goes last.
TEST_F(ApplicationContextTest, TearsTheAreasDownInReverseOrderOfTheirBuilding)
{
    auto context = std::make_unique<ApplicationContext>(platform(std::make_shared<FakeSecretBackend>()));
    ASSERT_TRUE(TestEventLoop::waitUntil([&] { return context->isReady(); }));

    std::mutex lock; // guards gone: the tunnel library stops on its bridge's thread
    QStringList gone;
    const auto note = [&](const QString& what) {
        std::lock_guard guard(lock);
        gone << what;
    };
    const auto follow = [&](QObject* object, const QString& what) {
        ASSERT_NE(object, nullptr) << what.toStdString();
        QObject::connect(object, &QObject::destroyed, [&note, what] { note(what); });
    };
    // One piece of each area, in the order the areas are built.
    follow(context->settings(), QStringLiteral("settings"));
    fakes.tunnelLibrary->onStop = [&] { note(QStringLiteral("tunnel")); };
    follow(context->session(), QStringLiteral("console"));
    follow(context->talkback(), QStringLiteral("sound"));
    follow(context->consoleEvents(), QStringLiteral("events"));
    follow(context->popups(), QStringLiteral("popups"));
    follow(context->hotkeys(), QStringLiteral("desktop"));
    fakes.desktop->gone = [&] { note(QStringLiteral("desktop: window")); };
    follow(context->updates(), QStringLiteral("updates"));
    follow(context->statusItem(), QStringLiteral("status"));
    follow(fakes.wakeMonitor, QStringLiteral("platform"));
    // Not an area: the path monitor stops before any area goes.
    follow(fakes.pathMonitor, QStringLiteral("network path"));

    context.reset();
    const QStringList expected{
        QStringLiteral("network path"), QStringLiteral("status"),          QStringLiteral("updates"),
        QStringLiteral("desktop"),      QStringLiteral("desktop: window"), QStringLiteral("popups"),
        QStringLiteral("events"),       QStringLiteral("sound"),           QStringLiteral("console"),
        QStringLiteral("tunnel"),       QStringLiteral("settings"),        QStringLiteral("platform")};
    std::lock_guard guard(lock);
    EXPECT_EQ(gone, expected);
}

// The windows over a context of fakes: the shell builds, its status panel
// watches the button presses of the fake monitor and draws on the fake
// desktop's answer, and both go again cleanly.
class ApplicationShellOnFakesTest : public ApplicationContextTest {
protected:
    static void SetUpTestSuite() { ScreenGrab::ensureApplication(); }
};

TEST_F(ApplicationShellOnFakesTest, TheShellRunsOverAContextOfFakes)
{
    ApplicationContext::Platform made = platform(std::make_shared<FakeSecretBackend>());
    ASSERT_EQ(made.completeFromDesktop(), QStringList()) << "a piece of the desktop would be built";
    auto context = std::make_unique<ApplicationContext>(std::move(made));
    ASSERT_TRUE(TestEventLoop::waitUntil([&] { return context->isReady(); }));
    auto shell = std::make_unique<ApplicationShell>(*context);
    ASSERT_NE(shell->tray(), nullptr);

    shell->showStatusPanel();
    ASSERT_NE(shell->tray()->panel(), nullptr);
    EXPECT_TRUE(TestEventLoop::waitUntil([&] { return shell->tray()->panel()->isVisible(); }));
    EXPECT_TRUE(fakes.buttonPresses->started) << "the open panel does not watch the fake's presses";
    shell->tray()->panel()->hide();
    EXPECT_FALSE(fakes.buttonPresses->started);

    LogCapture logs;
    std::atomic<bool> stopped{false};
    fakes.tunnelLibrary->onStop = [&stopped] { stopped = true; };
    shell.reset();
    context.reset();
    EXPECT_EQ(logs.linesStartingWith(QStringLiteral("Shutdown:")).size(), 6);
    EXPECT_TRUE(stopped);
}

TEST_F(ApplicationContextTest, ShutdownRunsOnceAndLeavesNoServiceBehind)
{
    auto context = makeReady(std::make_shared<FakeSecretBackend>());
    LogCapture logs;
    context->shutDown();
    EXPECT_FALSE(context->isReady());
    EXPECT_EQ(context->settings(), nullptr);
    EXPECT_EQ(context->relay(), nullptr);
    context->shutDown();
    context.reset();
    EXPECT_EQ(logs.linesStartingWith(QStringLiteral("Shutdown:")).size(), 6);
}

// The keyring may take as long as it likes (a locked one waits for the
// user); the interface keeps running meanwhile.
TEST_F(ApplicationContextTest, ASecretServiceThatNeverAnswersLeavesTheEventLoopRunning)
{
    auto keyring = std::make_shared<StalledSecretBackend>();
    auto context = std::make_unique<ApplicationContext>(platform(keyring));
    ASSERT_TRUE(TestEventLoop::waitUntil([&] { return keyring->isWaiting(); }));

    int ticks = 0;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] { ++ticks; });
    timer.start(1);
    ASSERT_TRUE(TestEventLoop::waitUntil([&] { return ticks >= 20; }));
    EXPECT_FALSE(context->isReady());
    EXPECT_EQ(context->secrets().state(), KeychainSecretStore::State::loading);
    EXPECT_EQ(context->secrets().string(KeychainStore::apiKeyService, KeychainStore::defaultAccount), std::nullopt);
    EXPECT_FALSE(
        context->secrets().set(QStringLiteral("x"), KeychainStore::apiKeyService, KeychainStore::defaultAccount))
        << "nothing is stored before the item was read";

    keyring->release();
    ASSERT_TRUE(TestEventLoop::waitUntil([&] { return context->isReady(); }));
    EXPECT_EQ(context->secrets().state(), KeychainSecretStore::State::ready);
}

// Unreadable is not "no secrets": the application runs, shows nothing, and
// never writes over the item it could not read.
TEST_F(ApplicationContextTest, ALockedKeyringKeepsTheApplicationRunningAndItsSecretsUntouched)
{
    auto keyring = std::make_shared<FakeSecretBackend>();
    keyring->put(KeychainStore::secretsService, KeychainStore::secretsAccount,
                 QByteArray(R"({"com.quillory.Nevrel.protect-api-key":{"default":"alt"}})"));
    keyring->readFailures[{KeychainStore::secretsService, KeychainStore::secretsAccount}] = SecretStatus::locked;
    LogCapture logs;
    auto context = makeReady(keyring);
    EXPECT_EQ(context->secrets().state(), KeychainSecretStore::State::unreadable);
    EXPECT_FALSE(logs.linesStartingWith(QStringLiteral("Keychain locked or not available")).isEmpty());
    EXPECT_TRUE(context->settings()->protectAPIKey().isEmpty());
    EXPECT_FALSE(context->settings()->setProtectAPIKey(QStringLiteral("neu")));
    context.reset();
    EXPECT_EQ(keyring->stored(KeychainStore::secretsService, KeychainStore::secretsAccount),
              QByteArray(R"({"com.quillory.Nevrel.protect-api-key":{"default":"alt"}})"));
    for (const QString& call : keyring->calls()) {
        EXPECT_TRUE(call.startsWith(QStringLiteral("read "))) << call.toStdString();
    }
}

// The ordered shutdown ends with the secrets: a change the keyring refused
// earlier is written once more before the application goes.
TEST_F(ApplicationContextTest, QuittingWritesTheSecretsAnEarlierWriteCouldNotStore)
{
    auto keyring = std::make_shared<FakeSecretBackend>();
    auto context = makeReady(keyring);
    int failures = 0;
    QObject::connect(&context->secrets(), &KeychainSecretStore::writeFailed, [&] { ++failures; });
    keyring->addFailure = SecretStatus::failed;
    keyring->updateFailure = SecretStatus::failed;
    context->settings()->setProtectAPIKey(QStringLiteral("schluessel"));
    ASSERT_TRUE(TestEventLoop::waitUntil([&] { return failures >= 1; }));

    keyring->addFailure = SecretStatus::success;
    keyring->updateFailure = SecretStatus::success;
    context->shutDown();
    EXPECT_EQ(keychainValue(*keyring, KeychainStore::apiKeyService, KeychainStore::defaultAccount),
              QStringLiteral("schluessel"));
}

TEST(KeychainSecretStoreTest, AFailedWriteIsReportedAndTheSecretIsWrittenWithTheNextChange)
{
    TestEventLoop::ensureApplication();
    auto keyring = std::make_shared<FakeSecretBackend>();
    keyring->addFailure = SecretStatus::failed;
    TestKeychain::restart(keyring);
    KeychainSecretStore secrets(keyring);
    int failures = 0;
    QObject::connect(&secrets, &KeychainSecretStore::writeFailed, [&] { ++failures; });
    secrets.load();
    ASSERT_TRUE(TestEventLoop::waitUntil([&] { return secrets.state() == KeychainSecretStore::State::ready; }));

    const QString service = KeychainStore::actionTokenService;
    ASSERT_TRUE(secrets.set(QStringLiteral("erstes"), service, QStringLiteral("a")));
    ASSERT_TRUE(TestEventLoop::waitUntil([&] { return failures == 1; }));
    EXPECT_EQ(secrets.string(service, QStringLiteral("a")), std::optional<QString>(QStringLiteral("erstes")));

    keyring->addFailure = SecretStatus::success;
    ASSERT_TRUE(secrets.set(QStringLiteral("zweites"), service, QStringLiteral("b")));
    secrets.shutDown();
    EXPECT_EQ(failures, 1);
    EXPECT_EQ(KeychainStore(keyring).accounts(service), QStringList({QStringLiteral("a"), QStringLiteral("b")}));
    EXPECT_FALSE(secrets.set(QStringLiteral("spät"), service, QStringLiteral("c"))) << "no writes after shutdown";
    TestKeychain::restart(std::make_shared<FakeSecretBackend>());
}

class KeychainSecretStoreOutcomeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        TestEventLoop::ensureApplication();
        keyring->put(KeychainStore::secretsService, KeychainStore::secretsAccount,
                     QByteArray(R"({"com.quillory.Nevrel.wireguard-config":{"default":"alt"}})"));
        TestKeychain::restart(keyring);
        secrets.load();
        ASSERT_TRUE(TestEventLoop::waitUntil([&] { return secrets.state() == KeychainSecretStore::State::ready; }));
    }
    void TearDown() override { TestKeychain::restart(std::make_shared<FakeSecretBackend>()); }

    // Stores and waits for the answer.
    bool store(const QString& value, const QString& service = KeychainStore::wireguardConfigService)
    {
        std::optional<bool> answer;
        QObject context;
        secrets.store(value, service, KeychainStore::defaultAccount, &context, [&](bool stored) { answer = stored; });
        EXPECT_FALSE(answer.has_value()) << "the answer never comes before the keychain was asked";
        EXPECT_TRUE(TestEventLoop::waitUntil([&] { return answer.has_value(); }));
        return answer.value_or(true);
    }

    std::shared_ptr<FakeSecretBackend> keyring = std::make_shared<FakeSecretBackend>();
    KeychainSecretStore secrets{keyring};
};

TEST_F(KeychainSecretStoreOutcomeTest, AStoreIsAnsweredWithWhatTheKeychainDid)
{
    const QString service = KeychainStore::wireguardConfigService;
    const QString account = KeychainStore::defaultAccount;
    keyring->updateFailure = SecretStatus::accessDenied;
    EXPECT_FALSE(store(QStringLiteral("neu")));
    EXPECT_EQ(secrets.string(service, account), QStringLiteral("alt")) << "a refused secret is taken back";
    EXPECT_EQ(keychainValue(*keyring, service, account), QStringLiteral("alt"));
    // Nothing left over for a later write to carry.
    keyring->updateFailure = SecretStatus::success;
    EXPECT_TRUE(store(QStringLiteral("alt"), KeychainStore::apiKeyService));
    EXPECT_EQ(keychainValue(*keyring, service, account), QStringLiteral("alt"));

    EXPECT_TRUE(store(QStringLiteral("neu")));
    EXPECT_EQ(keychainValue(*keyring, service, account), QStringLiteral("neu"));
    EXPECT_TRUE(store(QStringLiteral("neu"))) << "already stored";
}

TEST_F(KeychainSecretStoreOutcomeTest, ARefusedStoreMeetsAnUnwrittenChangeOfTheSameSecret)
{
    // A change whose write failed stays in memory to be written again; a
    // store of the same text is refused too and leaves what the keychain
    // holds.
    const QString service = KeychainStore::wireguardConfigService;
    const QString account = KeychainStore::defaultAccount;
    keyring->updateFailure = SecretStatus::failed;
    int failures = 0;
    QObject::connect(&secrets, &KeychainSecretStore::writeFailed, [&] { ++failures; });
    ASSERT_TRUE(secrets.set(QStringLiteral("neu"), service, account));
    ASSERT_TRUE(TestEventLoop::waitUntil([&] { return failures == 1; }));
    EXPECT_FALSE(store(QStringLiteral("neu")));
    EXPECT_EQ(secrets.string(service, account), QStringLiteral("alt"));
}

TEST_F(KeychainSecretStoreOutcomeTest, ShutdownWritesWhatAnEarlierWriteFailedToStore)
{
    const QString service = KeychainStore::actionTokenService;
    keyring->updateFailure = SecretStatus::failed;
    int failures = 0;
    QObject::connect(&secrets, &KeychainSecretStore::writeFailed, [&] { ++failures; });
    ASSERT_TRUE(secrets.set(QStringLiteral("token"), service, QStringLiteral("a")));
    ASSERT_TRUE(TestEventLoop::waitUntil([&] { return failures == 1; }));
    ASSERT_EQ(keychainValue(*keyring, service, QStringLiteral("a")), std::nullopt);

    // The keyring takes writes again by the time the application quits.
    keyring->updateFailure = SecretStatus::success;
    LogCapture logs;
    secrets.shutDown();
    EXPECT_EQ(keychainValue(*keyring, service, QStringLiteral("a")), QStringLiteral("token"));
    EXPECT_TRUE(logs.linesStartingWith(QStringLiteral("Keychain: secrets not stored before quitting")).isEmpty());
}

TEST_F(KeychainSecretStoreOutcomeTest, ShutdownReportsWhatItCouldNotStore)
{
    keyring->updateFailure = SecretStatus::failed;
    LogCapture logs;
    ASSERT_TRUE(secrets.set(QStringLiteral("token"), KeychainStore::actionTokenService, QStringLiteral("a")));
    secrets.shutDown();
    EXPECT_EQ(logs.linesStartingWith(QStringLiteral("Keychain: secrets not stored before quitting")).size(), 1);
    EXPECT_EQ(keychainValue(*keyring, KeychainStore::actionTokenService, QStringLiteral("a")), std::nullopt);
}

} // namespace
