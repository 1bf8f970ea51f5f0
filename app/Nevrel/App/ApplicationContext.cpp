/*
 * Creates the application's services, connects them with one another and takes them down again.
 * The constructor refuses an incomplete platform, then loads the secrets; the first answer starts
 * the build, which runs in three passes: make the areas, wire their signals, start them. An area
 * is made after the ones it takes references to, and shutdown empties the areas in the opposite
 * order. Callbacks that need an object made later look it up at the moment of the call and cope
 * with null. What the areas borrow without owning stays in the platform or the secret store, and
 * both outlive the areas.
 */
#include "App/ApplicationContext.h"

#include "DurududOzo/ProtectClient.h"
#include "Media/DecodeThreads.h"
#include "Media/FfmpegVideoPlayer.h"
#include "Platform/ClockChangeMonitor.h"
#include "Platform/ClockChangeSource.h"
#include "Platform/DesktopReduceMotion.h"
#include "Platform/DesktopWindow.h"
#include "Platform/GnomeNotificationsDndSource.h"
#include "Platform/IniUserDefaults.h"
#include "Platform/LogindWakeMonitor.h"
#include "Platform/NetlinkPathMonitor.h"
#include "Platform/NotificationServerDndSource.h"
#include "Platform/PulseChimeOutput.h"
#include "Platform/QtAudioInputBackend.h"
#include "Platform/QtPreviewOutput.h"
#include "Platform/QtProcessLauncher.h"
#include "Platform/QtTimers.h"
#include "Platform/SecretServiceBackend.h"
#include "Platform/SpawnProgramRunner.h"
#include "Platform/SuspendClockWakeMonitor.h"
#include "Platform/UdpTalkbackConnection.h"
#include "Platform/UserDefaults.h"
#include "Platform/X11ButtonPressMonitor.h"
#include "Platform/X11KeyGrabber.h"
#include "Platform/X11SystemTrayWatch.h"
#include "Platform/XdgAutostartLoginItem.h"
#include "Services/Console/ProtectSession.h"
#include "Services/Events/CameraActionRunner.h"
#include "Services/Events/EventLog.h"
#include "Services/Events/EventRuleService.h"
#include "Services/Events/ProtectEventService.h"
#include "Services/Focus/FocusService.h"
#include "Services/Hotkeys/GlobalHotkeyManager.h"
#include "Services/Onboarding/ConsoleOnboardingAccess.h"
#include "Services/Onboarding/OnboardingModelFactory.h"
#include "Services/Onboarding/RouterOnboardingRouting.h"
#include "Services/Onboarding/StoreOnboardingSettings.h"
#include "Services/Popup/PopupCoordinator.h"
#include "Services/Popup/PopupWorkService.h"
#include "Services/Relay/WebSocketClient.h"
#include "Services/Secrets/KeychainSecretStore.h"
#include "Services/Settings/AppConfig.h"
#include "Services/Settings/SettingsStore.h"
#include "Services/Shell/QuitController.h"
#include "Services/Shell/StatusItemController.h"
#include "Services/Shell/StatusPanelController.h"
#include "Services/Sound/MicrophoneCapture.h"
#include "Services/Sound/PiperInstallation.h"
#include "Services/Sound/PiperVoiceCatalog.h"
#include "Services/Sound/PiperVoiceStore.h"
#include "Services/Sound/PopupChime.h"
#include "Services/Sound/PreviewPlayer.h"
#include "Services/Sound/SoundResources.h"
#include "Services/Sound/SoundStore.h"
#include "Services/Sound/SpeechAnnouncements.h"
#include "Services/Sound/SpeechTempFolder.h"
#include "Services/Talkback/TalkbackLog.h"
#include "Services/Talkback/TalkbackService.h"
#include "Services/Talkback/TalkbackSources.h"
#include "Services/Tunnel/Common/TunnelBridgeQueue.h"
#include "Services/Tunnel/Controller/TunnelController.h"
#include "Services/Tunnel/Controller/WgTunnelLibrary.h"
#include "Services/Tunnel/Router/ConnectionRouter.h"
#include "Services/Tunnel/Router/RouterTunnelSetup.h"
#include "Services/Tunnel/Store/TunnelImporter.h"
#include "Services/Tunnel/Store/TunnelStore.h"
#include "Services/Update/UpdatePrompter.h"
#include "Services/Update/UpdateService.h"

#include "AppCore/Date.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QGuiApplication>
#include <QLoggingCategory>
#include <QNetworkAccessManager>
#include <QSet>

#include <algorithm>
#include <utility>

namespace {
Q_LOGGING_CATEGORY(lcApp, "nevrel.app")

void step(const char* what)
{
    // `noquote` keeps Qt from putting quotation marks around the QString in the log line.
    qCInfo(lcApp).noquote() << QStringLiteral("Shutdown: %1").arg(QLatin1String(what));
}

// The event log is written this long after a change: every write waits for
// the disk, and the popup of the same event starts its stream first.
constexpr std::chrono::milliseconds eventLogWriteDelay{500};

// Destroys an area's members in reverse order of their declaration and
// leaves the area empty; its accessors answer null meanwhile.
template <typename Area>
void destroy(Area& area)
{
    // The move empties the area's smart pointers before the first destructor runs, so code called
    // during the teardown finds null rather than a half-destroyed object. Assigning a fresh Area
    // instead would release the members in declaration order, the users after the things they use.
    const Area gone = std::move(area);
}

// The alarm name of a popup a hotkey (or the camera list) opened.
const QString hotkeyAlarmName = QStringLiteral("Hotkey");

// Covers the two folders and the log path. For a QString this non-template overload wins over the
// template below, so an empty string counts as a piece that was not given.
bool isEmpty(const QString& path)
{
    return path.isEmpty();
}

// Serves the pieces that `operator!` can test: a smart pointer without an object, or a
// `std::function` without a target, counts as not given.
template <typename Piece>
bool isEmpty(const Piece& piece)
{
    return !piece;
}

// Calls `visit(piece, name, make)` for each piece the desktop can fill,
// `make` giving the desktop's own. The presses of other programs are only
// told on an X display.
template <typename Platform, typename Visit>
void forEachDesktopPiece(Platform& platform, Visit visit)
{
    // This one list drives both `completeFromDesktop` and `missingPieces`, so a piece added here
    // is filled and required at once. `make` is passed as a callable and runs only if the visitor
    // calls it: a piece the caller supplied keeps the desktop's own from being constructed. The
    // order of the lines is the order of the names in both results.
    visit(platform.tunnelLibrary, "tunnelLibrary", [] { return std::make_unique<WgTunnelLibrary>(); });
    visit(platform.soundsFolder, "soundsFolder", [] { return SoundStore::defaultFolder(); });
    visit(platform.voicesFolder, "voicesFolder", [] { return PiperVoiceStore::defaultFolder(); });
    visit(platform.talkbackLogPath, "talkbackLogPath", [] { return TalkbackLog::defaultFilePath(); });
    visit(platform.timers, "timers", [] { return std::make_unique<QtTimers>([] { return Date::now(); }); });
    visit(platform.updateConfiguration, "updateConfiguration", [] { return UpdateConfiguration::ofThisBuild(); });
    visit(platform.chimeOutput, "chimeOutput", [] { return std::make_unique<PulseChimeOutput>(); });
    visit(platform.audioInput, "audioInput", [] { return std::make_unique<QtAudioInputBackend>(); });
    visit(platform.previewOutput, "previewOutput", [] { return std::make_unique<QtPreviewOutput>(); });
    visit(platform.updateInstallation, "updateInstallation", [] { return UpdateInstallation::forThisProcess(); });
    visit(platform.updateStaging, "updateStaging", [] { return UpdateStaging::forThisUser(); });
    visit(platform.processLauncher, "processLauncher", [] { return std::make_unique<QtProcessLauncher>(); });
    visit(platform.pathMonitor, "pathMonitor", [] { return std::make_unique<NetlinkPathMonitor>(); });
    visit(platform.desktopWindow, "desktopWindow", [] { return DesktopWindow::create(); });
    visit(platform.reduceMotion, "reduceMotion", [] { return std::make_unique<DesktopReduceMotion>(); });
    visit(platform.clockChanges, "clockChanges", [] { return std::make_unique<ClockChangeMonitor>(); });
    // Two separate grabbers: this one goes to the hotkey manager in `makeDesktop`, the next one is
    // kept apart for the popups' keys, so neither shares its grabs with the other.
    visit(platform.hotkeyGrabber, "hotkeyGrabber", [] { return std::make_unique<X11KeyGrabber>(); });
    visit(platform.popupKeyGrabber, "popupKeyGrabber", [] { return std::make_unique<X11KeyGrabber>(); });
    visit(platform.speechRunner, "speechRunner", [] { return std::make_unique<SpawnProgramRunner>(); });
    // The piece is a factory, not a connection: every call creates a new `UdpTalkbackConnection`
    // and hands it over as a raw pointer, so the caller has to take care of its lifetime.
    visit(platform.talkbackConnections, "talkbackConnections", [] {
        return std::function<TalkbackConnection*()>(
            []() -> TalkbackConnection* { return new UdpTalkbackConnection(); });
    });
    visit(platform.network, "network", [] { return std::make_unique<QNetworkAccessManager>(); });
}
} // namespace

// The special members are defaulted in this file because destroying or replacing what a
// `unique_ptr` holds needs the complete type, which the includes above provide.
ApplicationContext::Platform::Platform() = default;
ApplicationContext::Platform::Platform(Platform&&) noexcept = default;
ApplicationContext::Platform& ApplicationContext::Platform::operator=(Platform&&) noexcept = default;
ApplicationContext::Platform::~Platform() = default;

// Sets the pieces that `completeFromDesktop` does not know, then lets it add the rest. Code that
// puts together its own Platform has to supply the defaults, the secret backend, the login item
// and the wake monitor itself, or the context refuses it. `replacedBuild` is not set here.
ApplicationContext::Platform ApplicationContext::Platform::system(SecretJobThread& secretJobs)
{
    Platform platform;
    platform.defaults = std::make_unique<IniUserDefaults>(IniUserDefaults::standardFilePath());
    platform.secretBackend = std::make_shared<SecretServiceBackend>(secretJobs);
    platform.loginItem = std::make_unique<XdgAutostartLoginItem>();
    platform.wakeMonitor = std::make_unique<LogindWakeMonitor>(std::make_unique<SuspendClockWakeMonitor>());
    // `makePopups` hands the sources to the focus service in the order they are added here. The
    // list may also stay empty: `missingPieces` does not ask for it.
    platform.doNotDisturbSources.push_back(
        std::make_unique<NotificationServerDndSource>(QDBusConnection::sessionBus()));
    platform.doNotDisturbSources.push_back(std::make_unique<GnomeNotificationsDndSource>());
    platform.completeFromDesktop();
    return platform;
}

// Fills the gaps and leaves alone what is already set, which lets a caller replace single pieces
// and take the desktop's for the others. The result names what was filled: with everything but
// `timers` and `network` given, on a platform other than xcb, it is "timers", "network".
QStringList ApplicationContext::Platform::completeFromDesktop()
{
    QStringList filled;
    // The lambda is generic because the pieces have different types: a `unique_ptr` to a desktop
    // class converts to the interface pointer on assignment, while the paths are plain strings.
    forEachDesktopPiece(*this, [&filled](auto& piece, const char* name, auto make) {
        if (isEmpty(piece)) {
            piece = make();
            filled << QLatin1String(name);
        }
    });
    // Only an X display tells of presses that go to other programs.
    if (!buttonPresses && QGuiApplication::platformName() == QLatin1String("xcb")) {
        // On another platform, Wayland for example, the member stays null and no name is added.
        // That is allowed: `missingPieces` does not ask for this piece or for `trayWatch`.
        buttonPresses = std::make_unique<X11ButtonPressMonitor>();
        filled << QStringLiteral("buttonPresses");
    }
    // The XEmbed tray lives on an X display.
    if (!trayWatch && QGuiApplication::platformName() == QLatin1String("xcb")) {
        trayWatch = std::make_unique<X11SystemTrayWatch>();
        filled << QStringLiteral("trayWatch");
    }
    return filled;
}

// Names the required pieces that are still empty, the four that only the caller can give first,
// then the desktop's. The do-not-disturb sources, `buttonPresses`, `trayWatch` and `replacedBuild`
// are optional and therefore do not appear.
QStringList ApplicationContext::Platform::missingPieces() const
{
    QStringList missing;
    // The trailing pack swallows the `make` argument of `forEachDesktopPiece`, so the same lambda
    // also serves the direct calls with two arguments, and nothing is constructed during the
    // check.
    const auto need = [&missing](const auto& piece, const char* name, auto&&...) {
        if (isEmpty(piece)) {
            missing << QLatin1String(name);
        }
    };
    need(defaults, "defaults");
    need(secretBackend, "secretBackend");
    need(loginItem, "loginItem");
    need(wakeMonitor, "wakeMonitor");
    forEachDesktopPiece(*this, need);
    return missing;
}

// Carries the names twice, as text for `what()` and as a list for code. For "defaults" and
// "timers" the text reads "The platform lacks defaults, timers".
ApplicationContext::IncompletePlatform::IncompletePlatform(const QStringList& missing)
    : std::invalid_argument(
          QStringLiteral("The platform lacks %1").arg(missing.join(QStringLiteral(", "))).toStdString())
    , m_missing(missing)
{
}

namespace {
// The platform as it came, or the refusal naming what it lacks.
ApplicationContext::Platform whole(ApplicationContext::Platform platform)
{
    // Called from the constructor's initializer list, so the refusal comes before the body
    // dereferences its first piece. That is why later code uses the required pieces without null
    // checks.
    if (const QStringList missing = platform.missingPieces(); !missing.isEmpty()) {
        throw ApplicationContext::IncompletePlatform(missing);
    }
    // A Platform holds `unique_ptr` members and cannot be copied; returning the by-value parameter
    // moves it out.
    return platform;
}
} // namespace

// Leaves the services unbuilt: after construction the areas may still be empty, and they stay so
// until the secret store has answered. Code that needs them waits for `servicesReady`.
ApplicationContext::ApplicationContext(Platform platform, QObject* parent)
    : QObject(parent)
    , m_decodeThreads(std::make_unique<DecodeThreads>())
    , m_platform(whole(std::move(platform)))
{
    // Read before the settings store writes its first record: a fresh
    // installation is told apart from one that ran before.
    m_hadSettingsRecord = m_platform.defaults->contains(QStringLiteral("nevrel.settings"));
    // The store shares ownership of the backend with the platform, so the backend lasts as long as
    // either of them.
    m_secrets = std::make_unique<KeychainSecretStore>(m_platform.secretBackend);

    // Without an application object nothing announces the quit, and the destructor alone runs
    // `shutDown`.
    if (QCoreApplication* application = QCoreApplication::instance()) {
        connect(application, &QCoreApplication::aboutToQuit, this, &ApplicationContext::shutDown);
    }
    // Connected before `load` is called, so that an answer given at once is not lost. The
    // connection is single-shot because a second build would replace services that others hold
    // references to; later answers go to the connection made at the end of `buildServices`.
    connect(m_secrets.get(), &KeychainSecretStore::loaded, this, &ApplicationContext::buildServices,
            Qt::SingleShotConnection);
    m_secrets->load();
}

// The areas went in `shutDown`; the secret store, the platform and, last,
// the decode threads (a player the windows still held used them) go in
// reverse order of their members.
ApplicationContext::~ApplicationContext()
{
    // Does nothing if `aboutToQuit` already ran it. If not, the areas are emptied here, while the
    // members they refer to still exist.
    shutDown();
}

// The returned factory captures the decode threads and not the context. Both the factory and the
// players it makes refer to that object, so they must be gone before the context is destroyed.
std::function<std::unique_ptr<VideoPlayer>()> ApplicationContext::videoPlayers()
{
    DecodeThreads* threads = m_decodeThreads.get();
    return [threads]() -> std::unique_ptr<VideoPlayer> { return std::make_unique<FfmpegVideoPlayer>(*threads); };
}

void ApplicationContext::buildServices()
{
    // The secrets can be answered after the shutdown has begun; building then would create
    // services that nobody takes down.
    if (m_shutDown) {
        return;
    }
    // The order of the calls follows the references: the console needs the router, the sound area
    // the console session, the events the talkback service, the status panel nearly all of them.
    // An area moved ahead of one it uses would dereference a null pointer.
    makeSettings();
    makeTunnel();
    makeConsole();
    makeSound();
    makeEvents();
    makePopups();
    makeDesktop();
    makeUpdates();
    makeStatusItem();
    makeOnboarding();
    // Wiring starts once all areas exist, as the connections cross them in both directions, and
    // ends before `startServices`, so that the first changes the started services report already
    // have their receivers.
    wireEvents();
    wireRelay();
    wireTunnel();
    wirePopups();
    wireHotkeys();
    wireStatusItem();
    startServices();
    // Set after the start and before `servicesReady`, so a receiver of that signal finds the
    // context ready.
    m_ready = true;
    // A keyring locked at the start and unlocked later: what waited for
    // its secrets follows now.
    connect(m_secrets.get(), &KeychainSecretStore::loaded, this,
            [this, serviceMissing = m_secrets->serviceMissing()](KeychainSecretStore::State state) mutable {
                // The lambda keeps the last known value between calls, hence `mutable`; `exchange`
                // stores the new one and returns the old. Example: the service was missing (true),
                // now runs with its keyring locked (false) and the state is not ready: true
                // differs from false, so the session reconnects. If the next answer is again
                // false, nothing happens.
                const bool missingBefore = std::exchange(serviceMissing, m_secrets->serviceMissing());
                if (state == KeychainSecretStore::State::ready) {
                    secretsReadAgain();
                } else if (missingBefore != serviceMissing) {
                    // Still unreadable, for another reason now (a keyring
                    // service came up with its keyring locked): the console
                    // says which.
                    m_console.session->reconnect();
                }
            });
    emit servicesReady();
}

void ApplicationContext::secretsReadAgain()
{
    // Shutdown clears the flag before it empties the areas, so a late answer from the keyring does
    // not reach a store or session that is gone.
    if (!m_ready) {
        return;
    }
    // The settings come first: the session works from the settings store, so its reconnect has to
    // find the secrets that were just unlocked.
    m_settings.store->secretsUnlocked();
    m_console.session->reconnect();
}

void ApplicationContext::makeSettings()
{
    Settings& area = m_settings;
    // The timers stay in the platform for the whole life of the context. Capturing the raw pointer
    // is therefore enough here and in the other areas.
    Timers* clock = m_platform.timers.get();
    area.store = std::make_unique<SettingsStore>(SettingsStore::Environment{
        *m_platform.defaults, *m_secrets, *m_platform.loginItem, [clock] { return clock->now(); }});
    // A token the keychain refused is shown where it was entered.
    connect(m_secrets.get(), &KeychainSecretStore::writeAnswered, area.store.get(), &SettingsStore::keychainAnswered);
}

// Makes the tunnel services from the inside out: the controller needs the bridge and the store,
// the importer needs the controller, the router needs both, and the setup sits on the router. The
// library itself stays in the platform, because `shutDown` still has to stop it through the
// bridge.
void ApplicationContext::makeTunnel()
{
    Tunnel& area = m_tunnel;
    area.store = std::make_unique<TunnelStore>(*m_platform.defaults, *m_secrets, *m_platform.timers);
    connect(m_secrets.get(), &KeychainSecretStore::loaded, area.store.get(), &TunnelStore::secretsLoaded);
    area.bridge = std::make_unique<TunnelBridgeQueue>();
    area.controller =
        std::make_unique<TunnelController>(*m_platform.tunnelLibrary, *area.bridge, *area.store, *m_platform.timers);
    SettingsStore& settings = *m_settings.store;
    TunnelStore& store = *area.store;
    area.importer =
        std::make_unique<TunnelImporter>(*area.controller, store, [&settings] { return settings.protectHost(); });
    TunnelImporter& importer = *area.importer;
    // The host, fingerprint and stored tunnel are handed over as functions, so the router reads
    // the current value whenever it asks and does not need a new environment after a settings
    // change.
    area.router = std::make_unique<ConnectionRouter>(ConnectionRouter::Environment{
        [&settings] { return settings.protectHost(); },
        [&settings] { return settings.protectCertificateFingerprint(); },
        [&settings] { return settings.isProtectConfigured(); }, [&store] { return store.record(); }, *area.controller,
        *m_platform.timers, ConnectionRouter::consoleProbe(),
        [this] {
            // The session is made later, in `makeConsole`, and goes earlier at shutdown. It is
            // looked up per call, and a route change outside that span is simply not passed on.
            if (ProtectSession* session = this->session()) {
                session->reconnect();
            }
        },
        [&importer](const QByteArray& data, const QString& fileName, QObject* context,
                    TunnelImporter::Completion done) { importer.importData(data, fileName, context, std::move(done)); },
        [&store] { store.remove(); }});
    TunnelController* tunnel = area.controller.get();
    // The setup also asks for something made later: until `makeEvents` has run, `consoleEvents` is
    // null and the console counts as not connected.
    area.setup = std::make_unique<RouterTunnelSetup>(RouterTunnelSetup::Environment{
        store, *area.router, [tunnel] { return tunnel->state(); },
        [this] { return m_events.consoleEvents && m_events.consoleEvents->status() == ConnectionStatus::connected; }});
    connect(tunnel, &TunnelController::stateChanged, area.setup.get(), &RouterTunnelSetup::runStateChanged);
    // Moved out of the platform so that `shutDown` can end it by itself, ahead of the router it
    // reports to.
    area.pathMonitor = std::move(m_platform.pathMonitor);
}

// Makes the event log, the console session and the action runner. The session and the runner hold
// a reference to the router, which is why `shutDown` destroys this area before the tunnel.
void ApplicationContext::makeConsole()
{
    Console& area = m_console;
    UserDefaults& defaults = *m_platform.defaults;
    // The key is turned into a QString once and captured by value, since the two storage functions
    // outlive this call.
    const QString eventsKey = EventLog::storageKey.toString();
    EventLog::Storage storage{[&defaults, eventsKey] { return defaults.data(eventsKey); },
                              [&defaults, eventsKey](const QByteArray& data) { defaults.setData(eventsKey, data); },
                              eventLogWriteDelay, m_platform.timers.get()};
    // The session comes after the log; the fetcher looks it up when asked.
    auto snapshots = [this](const QString& cameraId, double maxAge, std::function<void(std::optional<QImage>)> done) {
        ProtectSession* session = this->session();
        EventLog* log = eventLog();
        // Both are checked because the fetcher belongs to the log and may be asked before the
        // session exists or while the area is being taken down. In that case `done` is not called.
        if (session && log) {
            session->snapshot(cameraId, maxAge, log, std::move(done));
        }
    };
    area.eventLog = std::make_unique<EventLog>(std::move(storage), std::move(snapshots));
    area.session = std::make_unique<ProtectSession>(ProtectSession::Environment{*m_settings.store, router(), {}});
    area.actions = std::make_unique<CameraActionRunner>(router());
}

// Everything up to the preview player works without speech; the voice catalog is read after it, so
// that a failure there costs nothing but the announcements.
void ApplicationContext::makeSound()
{
    Sound& area = m_sound;
    area.talkbackLog = std::make_unique<TalkbackLog>(m_platform.talkbackLogPath);
    // The writer below is copied into several sound services and holds this raw pointer, so the
    // log has to exist for as long as any of them may write.
    TalkbackLog* talkbackLog = area.talkbackLog.get();
    // Every diagnostic line of the sound side goes to the talkback log.
    const TalkbackLogWriter log = [talkbackLog](const QString& line) { talkbackLog->write(line); };
    const QString programFolder = QCoreApplication::applicationDirPath();
    const SoundResources resources(SoundResources::defaultDirectory(programFolder));
    area.sounds = std::make_unique<SoundStore>(*m_platform.defaults, m_platform.soundsFolder, resources,
                                               SoundStore::builtInChime, log);
    // The backend moves into the area because the microphone capture keeps using it; both then end
    // with `destroy(m_sound)` and not later with the platform.
    area.audioInput = std::move(m_platform.audioInput);
    area.microphone = std::make_unique<MicrophoneCapture>(*area.audioInput, log);
    area.talkback = std::make_unique<TalkbackService>(
        TalkbackSources::live(*m_settings.store, *m_console.session, *area.sounds, log), router(), *area.microphone,
        m_platform.talkbackConnections);
    area.preview = std::make_unique<PreviewPlayer>(std::move(m_platform.previewOutput));

    QString catalogError;
    if (std::optional<PiperVoiceCatalog> catalog =
            PiperVoiceCatalog::load(resources.voiceCatalogPath(), &catalogError)) {
        area.voiceCatalog = std::make_unique<PiperVoiceCatalog>(std::move(*catalog));
    } else {
        qCWarning(lcApp).noquote() << "No speech voices: the voice catalog cannot be read:" << catalogError;
        // From here on `voices` and `speech` stay null, and code that uses them has to check. The
        // network and the speech runner stay unused in the platform.
        return;
    }
    // These two are moved in before the voice store is made, since it takes references to them.
    area.network = std::move(m_platform.network);
    area.speechRunner = std::move(m_platform.speechRunner);
    area.voices = std::make_unique<PiperVoiceStore>(
        *area.voiceCatalog, m_platform.voicesFolder, PiperInstallation::locate(std::nullopt, programFolder),
        SpeechTempFolder::forUser(), *area.network, *area.speechRunner, log);
    area.speech = std::make_unique<SpeechAnnouncements>(*area.sounds, *area.voices);
}

// Makes the event rules and the two sources of events, the console's stream and the relay client.
// The rules come first because the console's stream passes through them; they in turn use the
// event log, the talkback and the camera actions.
void ApplicationContext::makeEvents()
{
    Events& area = m_events;
    SettingsStore& settings = *m_settings.store;
    area.rules = std::make_unique<EventRuleService>(EventRuleService::Environment{
        settings, *m_console.eventLog, *m_sound.talkback, *m_console.actions, *m_platform.timers});
    area.consoleEvents = std::make_unique<ProtectEventService>(
        ProtectEventService::Environment{settings, *m_console.session, *area.rules, router(), *m_platform.wakeMonitor,
                                         *m_tunnel.controller, *m_platform.timers});
    // The installation id is passed as a function, so it is fetched from the settings when the
    // client asks and not at construction.
    area.relay = std::make_unique<WebSocketClient>(
        WebSocketClient::Environment::standard(*m_platform.defaults, *m_secrets,
                                               [&settings] { return settings.installationId(); }),
        *m_platform.wakeMonitor, *m_platform.timers);
}

void ApplicationContext::makePopups()
{
    Popups& area = m_popups;
    // Plain pointers: the platform keeps owning the sources, and it outlives the focus service.
    QList<DoNotDisturbSource*> sources;
    for (const std::unique_ptr<DoNotDisturbSource>& source : m_platform.doNotDisturbSources) {
        sources << source.get();
    }
    SettingsStore* settings = m_settings.store.get();
    area.focus = std::make_unique<FocusService>(*settings, sources);
    area.chime = std::make_unique<PopupChime>(*m_platform.chimeOutput);
    FocusService* focus = area.focus.get();
    PopupChime* chime = area.chime.get();
    TalkbackService* talkback = m_sound.talkback.get();
    SoundStore* sounds = m_sound.sounds.get();
    Timers* clock = m_platform.timers.get();
    // Do-not-disturb, chime, talkback and sound questions are handed in as functions, which keeps
    // the coordinator free of those classes. The focus state is asked anew at each call, so a
    // popup follows the state of its own moment.
    area.coordinator = std::make_unique<PopupCoordinator>(PopupCoordinator::Environment{
        *settings, *m_console.eventLog, *m_console.session, [focus] { return focus->state() == FocusState::active; },
        [clock] { return clock->now(); }, [chime] { chime->play(); },
        [talkback](const WebhookMapping& mapping) { return talkback->canTalk(mapping); },
        [sounds](const QUuid& soundId) { return sounds->settings().announcement(soundId).has_value(); }});
    area.work = std::make_unique<PopupWorkService>(
        PopupWorkService::Environment{*m_console.actions,
                                      *m_console.eventLog,
                                      [settings](const QUuid& entryId) { return settings->mappingForEntry(entryId); },
                                      {}});
}

// Moves the desktop pieces out of the platform so that they end with this area, while the
// application still runs. `buttonPresses` and `trayWatch` may arrive as null and stay null, so
// their users have to check; the others were checked by `whole`.
void ApplicationContext::makeDesktop()
{
    Desktop& area = m_desktop;
    area.window = std::move(m_platform.desktopWindow);
    area.reduceMotion = std::move(m_platform.reduceMotion);
    area.clockChanges = std::move(m_platform.clockChanges);
    area.hotkeyGrabber = std::move(m_platform.hotkeyGrabber);
    area.popupKeyGrabber = std::move(m_platform.popupKeyGrabber);
    // Takes a reference to the grabber, so the grabber must have been moved into the area before
    // this line. Read from the platform at this point, it would be null.
    area.hotkeys = std::make_unique<GlobalHotkeyManager>(*area.hotkeyGrabber, [] { return Date::now(); });
    area.buttonPresses = std::move(m_platform.buttonPresses);
    area.trayWatch = std::move(m_platform.trayWatch);
}

// Consumes the installation and the staging by moving out of them, so it can run only once per
// context.
void ApplicationContext::makeUpdates()
{
    Updates& area = m_updates;
    UpdateInstallation installation = std::move(*m_platform.updateInstallation);
    if (m_platform.replacedBuild) {
        // The update that started this build left the old one behind.
        if (!installation.removeBuild(*m_platform.replacedBuild)) {
            // A leftover build takes disk space but does not stop the new one, so a failure is
            // logged and the start goes on.
            qCWarning(lcApp) << "Could not remove the replaced build" << *m_platform.replacedBuild;
        }
    }
    area.service = std::make_unique<UpdateService>(*m_platform.updateConfiguration, std::move(installation),
                                                   std::move(*m_platform.updateStaging), *m_platform.processLauncher);
    area.service->removeLeftovers();
    SettingsStore* settings = m_settings.store.get();
    // The setting is read through a function whenever the prompter asks, so switching automatic
    // updates on or off needs no restart.
    area.prompter = std::make_unique<UpdatePrompter>(
        *area.service, nullptr, [settings] { return settings->autoUpdate(); }, AppConfig::shortVersion());
}

// Makes what the tray icon shows and offers. The panel takes references into the console, tunnel,
// event and update areas, so this area is made after them and goes before them at shutdown.
void ApplicationContext::makeStatusItem()
{
    Status& area = m_status;
    StatusItemController::Hooks hooks;
    // The item pulls this flag when it draws; `relayRunningChanged` tells it when to look again.
    hooks.relayRunning = [this] { return m_relayRunning; };
    FocusService* focus = m_popups.focus.get();
    hooks.focusActive = [focus] { return focus->state() == FocusState::active; };
    UpdateService* updates = m_updates.service.get();
    hooks.checkForUpdates = [updates] { updates->checkForUpdates(); };
    area.item = std::make_unique<StatusItemController>(*m_settings.store, *m_platform.timers, std::move(hooks));
    area.panel = std::make_unique<StatusPanelController>(StatusPanelController::Sources{
        *m_settings.store, *m_console.eventLog, *m_events.relay, *m_events.consoleEvents, *m_console.session,
        *m_tunnel.router, *m_updates.service, *m_updates.prompter, *area.item, *m_platform.timers});
    // Its quit function leads back here: `QCoreApplication::quit` makes the application emit
    // `aboutToQuit`, which runs `shutDown`.
    area.quit = std::make_unique<QuitController>(
        QuitController::Environment{*m_secrets, *m_settings.store, [] { QCoreApplication::quit(); }});
}

void ApplicationContext::makeOnboarding()
{
    Onboarding& area = m_onboarding;
    area.console = std::make_unique<ConsoleOnboardingAccess>();
    // `this->` is needed because the local variable has the same name as the accessor and already
    // hides it within its own initializer.
    ConnectionRouter* router = &this->router();
    area.routing = std::make_unique<RouterOnboardingRouting>(*router, *m_console.session,
                                                             [router] { router->settingsChanged(true); });
    area.settings = std::make_unique<StoreOnboardingSettings>(*m_settings.store, *m_tunnel.store, *m_secrets);
    // The factory refers to the three objects made above it, so it comes last.
    area.factory = std::make_unique<OnboardingModelFactory>(*area.console, *area.routing, *area.settings);
}

void ApplicationContext::wireEvents()
{
    // Connects a signal to a signal: the context re-emits the event. The relay is joined to the
    // same signal in `wireRelay`, so a receiver needs one connection and does not have to know the
    // source.
    connect(m_events.consoleEvents.get(), &ProtectEventService::triggered, this, &ApplicationContext::triggered);
    // Each route change makes the session ask the router for the console's
    // address again.
    connect(m_tunnel.router.get(), &ConnectionRouter::routeDidChange, m_console.session.get(),
            &ProtectSession::reconnect);
    // Records of deleted camera entries leave the event log.
    connect(m_settings.store.get(), &SettingsStore::mappingsChanged, this, &ApplicationContext::pruneEventLog);
}

void ApplicationContext::wireRelay()
{
    connect(m_events.relay.get(), &WebSocketClient::triggered, this, &ApplicationContext::triggered);
    // Editing the camera entries can switch the relay on or off while the application runs;
    // `syncRelayConnection` decides whether anything has to change.
    connect(m_settings.store.get(), &SettingsStore::mappingsChanged, this, &ApplicationContext::syncRelayConnection);
}

void ApplicationContext::wireTunnel()
{
    // The router hears of a changed network path and of a wake from sleep, either of which can
    // make its present route the wrong one.
    connect(m_tunnel.pathMonitor.get(), &NetworkPathMonitor::pathChanged, m_tunnel.router.get(),
            &ConnectionRouter::pathChanged);
    connect(m_platform.wakeMonitor.get(), &SystemWakeMonitor::didWake, m_tunnel.router.get(),
            &ConnectionRouter::didWake);
    // The event stream and the live pictures reconnect by themselves when
    // the tunnel reset its connections (connectionsReset). The tunnel
    // watches the console's event socket: one that comes back after an
    // outage makes it reset the forwarded connections.
    TunnelController* tunnel = m_tunnel.controller.get();
    // Reduces the status to connected or not. This reports changes only; `startServices` hands
    // over the value at the start.
    connect(m_events.consoleEvents.get(), &ProtectEventService::statusChanged, tunnel,
            [tunnel](ConnectionStatus status) { tunnel->eventsSocketChanged(status == ConnectionStatus::connected); });
}

void ApplicationContext::wirePopups()
{
    // Both event sources reach the popups through the context's signal.
    connect(this, &ApplicationContext::triggered, m_popups.coordinator.get(), &PopupCoordinator::show);
}

void ApplicationContext::wireHotkeys()
{
    // The hotkey manager sends just the entry's id; `openCamera` finds the camera entry that
    // belongs to it now.
    connect(m_desktop.hotkeys.get(), &GlobalHotkeyManager::openCameraRequested, this, &ApplicationContext::openCamera);
    connect(m_settings.store.get(), &SettingsStore::mappingsChanged, m_desktop.hotkeys.get(),
            &GlobalHotkeyManager::sync);
}

// The item is fed in pairs: one direct call for the present value and one connection for later
// changes, because a signal does not repeat what happened before it was connected. The item is the
// context object of the lambdas, so Qt drops these connections when it is destroyed, before the
// settings and the router they capture.
void ApplicationContext::wireStatusItem()
{
    StatusItemController* status = m_status.item.get();
    // A change of the do-not-disturb state redraws the badge at once.
    connect(m_popups.focus.get(), &FocusService::suppressionChanged, status, &StatusItemController::refreshIcon);
    connect(this, &ApplicationContext::relayRunningChanged, status, &StatusItemController::refreshStatus);
    // Each state it shows is taken as it is now, then at every change.
    status->setRelayStatus(m_events.relay->status());
    connect(m_events.relay.get(), &WebSocketClient::statusChanged, status, &StatusItemController::setRelayStatus);
    status->setProtectStatus(m_events.consoleEvents->status());
    connect(m_events.consoleEvents.get(), &ProtectEventService::statusChanged, status,
            &StatusItemController::setProtectStatus);
    connect(m_events.consoleEvents.get(), &ProtectEventService::statusChanged, m_tunnel.setup.get(),
            &RouterTunnelSetup::consoleConnectionChanged);
    // A session without a client means that no console is configured.
    status->setProtectConfigured(m_console.session->client() != nullptr);
    connect(m_console.session.get(), &ProtectSession::clientChanged, status,
            [status](ProtectClient* client) { status->setProtectConfigured(client != nullptr); });
    SettingsStore* settings = m_settings.store.get();
    // Two facts are read together because the item shows them together. The same lambda gives the
    // first value and then serves three signals; it takes no parameters, which Qt accepts whatever
    // arguments the signals carry.
    const auto keyringLocked = [status, settings] {
        status->setKeyringLocked(settings->isProtectKeyLocked(), settings->isKeyringServiceMissing());
    };
    keyringLocked();
    connect(settings, &SettingsStore::protectAPIKeyChanged, status, keyringLocked);
    connect(settings, &SettingsStore::protectHostChanged, status, keyringLocked);
    // A keyring service that came up while the keyring stays locked.
    connect(m_secrets.get(), &KeychainSecretStore::loaded, status, keyringLocked);
    ConnectionRouter* router = m_tunnel.router.get();
    status->setViaTunnel(router->route() == ProtectRoute::tunnel);
    connect(router, &ConnectionRouter::routeDidChange, status,
            [status, router] { status->setViaTunnel(router->route() == ProtectRoute::tunnel); });
    // Mutes that ended while the machine slept or the clock was set go at once.
    connect(m_platform.wakeMonitor.get(), &SystemWakeMonitor::didWake, status,
            &StatusItemController::systemClockJumped);
    connect(m_desktop.clockChanges.get(), &ClockChangeSource::clockChanged, status,
            &StatusItemController::systemClockJumped);
}

// Opens the popup of one camera by hand. Nothing happens if the popups do not exist or if no entry
// has this id any more, for instance one deleted in the meantime.
void ApplicationContext::openCamera(const QUuid& entryId)
{
    PopupCoordinator* coordinator = popups();
    if (!coordinator) {
        return;
    }
    const QList<WebhookMapping>& mappings = m_settings.store->mappings();
    const auto found = std::find_if(mappings.begin(), mappings.end(),
                                    [&](const WebhookMapping& mapping) { return mapping.id() == entryId; });
    if (found != mappings.end()) {
        coordinator->showManualPopup(*found, hotkeyAlarmName);
    }
}

void ApplicationContext::pruneEventLog()
{
    QSet<QUuid> entries;
    for (const WebhookMapping& mapping : m_settings.store->mappings()) {
        entries.insert(mapping.entryId);
    }
    m_console.eventLog->removeEntries(entries);
}

// Compares whether the relay is needed with whether it runs and acts on a difference alone. With a
// relay host set, switching on the webhook trigger of the first camera starts it, a second camera
// changes nothing, and switching off the last one stops it.
void ApplicationContext::syncRelayConnection()
{
    WebSocketClient* relay = this->relay();
    SettingsStore* settings = this->settings();
    // The accessors are null outside the life of the services; there is nothing to switch then.
    if (!relay || !settings) {
        return;
    }
    // Without a relay host there is nothing to connect to: the relay stays
    // off, so its status counts nowhere.
    const QList<WebhookMapping>& mappings = settings->mappings();
    const bool wanted = AppConfig::relayConfigured(*m_platform.defaults) &&
                        std::any_of(mappings.begin(), mappings.end(),
                                    [](const WebhookMapping& mapping) { return mapping.webhookTriggerEnabled; });
    // The entries change for many reasons, a new name for example; without this test each edit
    // would restart a running connection.
    if (wanted == m_relayRunning) {
        return;
    }
    // Set before the start or stop, because a status change reported from inside those calls makes
    // the status item read this flag.
    m_relayRunning = wanted;
    if (wanted) {
        relay->start();
    } else {
        relay->stop();
    }
    emit relayRunningChanged(wanted);
}

// Starts the services once all are wired, in an order that matters: the session takes its first
// look at the route before the router begins to evaluate, and the route is watched before the
// event stream opens.
void ApplicationContext::startServices()
{
    m_console.session->reconnect();
    // After the session's first look at the route, so the first evaluation
    // is the start's.
    m_tunnel.router->start();
    m_tunnel.pathMonitor->start();
    m_events.consoleEvents->start();
    // Gives the controller its initial value; the connection made in `wireTunnel` reports later
    // changes.
    m_tunnel.controller->eventsSocketChanged(m_events.consoleEvents->status() == ConnectionStatus::connected);
    pruneEventLog();
    // The relay only runs while a camera entry is triggered through it.
    syncRelayConnection();
    m_desktop.hotkeys->start();
    // Registers the hotkeys of the entries that exist at the start; `mappingsChanged` brings the
    // later ones.
    m_desktop.hotkeys->sync(m_settings.store->mappings());
    // Update checks, mute ends and the do-not-disturb refresh.
    m_status.item->start();
}

// Takes everything down once, in fixed steps: stop what could open or trigger something new, tell
// the listeners, end the decoders and the event sources, then destroy the areas. It may also run
// before the services were built; the accessors then answer null and the areas are empty.
void ApplicationContext::shutDown()
{
    if (m_shutDown) {
        return;
    }
    // Set first, so that a second call made during the teardown returns at once and a late answer
    // of the secret store builds nothing.
    m_shutDown = true;
    // No popup opens by hotkey any more.
    if (GlobalHotkeyManager* hotkeys = this->hotkeys()) {
        hotkeys->stop();
    }
    // No update check or mute end runs any more.
    if (StatusItemController* status = statusItem()) {
        // A running timer of the item could still ask the update service or the settings, which
        // are destroyed further down.
        status->stop();
    }
    // Emitted while the services still exist, so that receivers can let go of them properly.
    emit aboutToShutDown();
    m_ready = false;
    m_relayRunning = false;
    // The popups' live pictures go first: their decode threads end here,
    // while the application still runs, not during static destruction.
    if (m_decodeThreads->stopAll(decoderStopTimeout)) {
        // The wait has a limit: when it runs out, the other branch is logged and the shutdown goes
        // on, so a decoder stuck in a network read cannot hold up the quit.
        step("video decoders ended");
    } else {
        step("video decoders still ending");
    }
    if (WebSocketClient* relay = this->relay()) {
        // Both event sources are stopped before any area goes, so that no event is sent to popups
        // that are being destroyed.
        relay->stop();
        step("relay client stopped");
    }
    if (ProtectEventService* events = consoleEvents()) {
        events->stop();
        step("console event stream stopped");
    }
    // No more network reports or route changes from here on.
    m_tunnel.pathMonitor.reset();
    // The areas in reverse order of construction; each goes before what it
    // uses.
    destroy(m_onboarding);
    // The status panel refers to the update service and the console session, among others, so it
    // goes before them.
    destroy(m_status);
    destroy(m_updates);
    destroy(m_desktop);
    destroy(m_popups);
    // The event rules hold the talkback service and the event log, so this area goes before the
    // sound and the console.
    destroy(m_events);
    // Stops the running talk or announcement and every streamer still sending.
    destroy(m_sound);
    // The test serves the log line: if the services were never built, there was no session to
    // close.
    if (m_console.session) {
        destroy(m_console);
        step("console session closed");
    }
    // The library's tunnel ends here, its threads joined, after what was
    // queued before: the bridge runs all of it before it goes.
    if (m_tunnel.bridge) {
        // The pointer stays valid for the queued task, because the library belongs to the platform
        // and the bridge goes with the tunnel area below.
        TunnelLibrary* library = m_platform.tunnelLibrary.get();
        m_tunnel.bridge->submit([library] { library->stop(); });
    }
    destroy(m_tunnel);
    if (m_settings.store) {
        // Every assignment is written when it is made; nothing is pending.
        destroy(m_settings);
        step("settings closed");
    }
    // Comes after the settings and the tunnel store, the users of the secret store, are gone, so
    // no new write can be added while the last ones finish.
    m_secrets->shutDown();
    step("secret writes finished");
}
