#include "App/ApplicationContext.h"

#include "DurududOzo/ProtectClient.h"
#include "Media/DecodeThreads.h"
#include "Media/FfmpegVideoPlayer.h"
#include "Platform/ClockChangeMonitor.h"
#include "Platform/DesktopReduceMotion.h"
#include "Platform/DesktopWindow.h"
#include "Platform/GnomeNotificationsDndSource.h"
#include "Platform/IniUserDefaults.h"
#include "Platform/LogindWakeMonitor.h"
#include "Platform/NetlinkPathMonitor.h"
#include "Platform/NotificationServerDndSource.h"
#include "Platform/QtAudioInputBackend.h"
#include "Platform/QtChimeOutput.h"
#include "Platform/QtPreviewOutput.h"
#include "Platform/QtProcessLauncher.h"
#include "Platform/SecretServiceBackend.h"
#include "Platform/SpawnProgramRunner.h"
#include "Platform/SuspendClockWakeMonitor.h"
#include "Platform/UdpTalkbackConnection.h"
#include "Platform/UserDefaults.h"
#include "Platform/X11ButtonPressMonitor.h"
#include "Platform/X11KeyGrabber.h"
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
#include "Services/Shell/QtShellScheduler.h"
#include "Services/Shell/StatusItemController.h"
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
#include "Services/Tunnel/Controller/TunnelScheduler.h"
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

namespace {
Q_LOGGING_CATEGORY(lcApp, "nevrel.app")

void step(const char* what)
{
    qCInfo(lcApp).noquote() << QStringLiteral("Shutdown: %1").arg(QLatin1String(what));
}

// The event log is written this long after a change: every write waits for
// the disk, and the popup of the same event starts its stream first.
constexpr std::chrono::milliseconds eventLogWriteDelay{500};

// The alarm name of a popup a hotkey (or the camera list) opened.
const QString hotkeyAlarmName = QStringLiteral("Hotkey");
} // namespace

ApplicationContext::Platform ApplicationContext::Platform::system(SecretJobThread& secretJobs)
{
    Platform platform;
    platform.defaults = std::make_unique<IniUserDefaults>(IniUserDefaults::standardFilePath());
    platform.secretBackend = std::make_shared<SecretServiceBackend>(secretJobs);
    platform.loginItem = std::make_unique<XdgAutostartLoginItem>();
    platform.wakeMonitor = std::make_unique<LogindWakeMonitor>(std::make_unique<SuspendClockWakeMonitor>());
    platform.tunnelLibrary = std::make_unique<WgTunnelLibrary>();
    platform.soundsFolder = SoundStore::defaultFolder();
    platform.voicesFolder = PiperVoiceStore::defaultFolder();
    platform.talkbackLogPath = TalkbackLog::defaultFilePath();
    platform.doNotDisturbSources.push_back(
        std::make_unique<NotificationServerDndSource>(QDBusConnection::sessionBus()));
    platform.doNotDisturbSources.push_back(std::make_unique<GnomeNotificationsDndSource>());
    platform.chimeOutput = std::make_unique<QtChimeOutput>();
    platform.audioInput = std::make_unique<QtAudioInputBackend>();
    platform.previewOutput = std::make_unique<QtPreviewOutput>();
    platform.updateInstallation = UpdateInstallation::forThisProcess();
    platform.updateStaging = UpdateStaging::forThisUser();
    platform.processLauncher = std::make_unique<QtProcessLauncher>();
    return platform;
}

ApplicationContext::ApplicationContext(Platform platform, QObject* parent)
    : QObject(parent)
    , m_defaults(std::move(platform.defaults))
    , m_secretBackend(std::move(platform.secretBackend))
    , m_loginItem(std::move(platform.loginItem))
    , m_wakeMonitor(std::move(platform.wakeMonitor))
    , m_tunnelLibrary(std::move(platform.tunnelLibrary))
    , m_soundsFolder(platform.soundsFolder.isEmpty() ? SoundStore::defaultFolder() : platform.soundsFolder)
    , m_voicesFolder(platform.voicesFolder.isEmpty() ? PiperVoiceStore::defaultFolder() : platform.voicesFolder)
    , m_talkbackLogPath(platform.talkbackLogPath.isEmpty() ? TalkbackLog::defaultFilePath() : platform.talkbackLogPath)
    , m_doNotDisturbSources(std::move(platform.doNotDisturbSources))
    , m_replacedBuild(platform.replacedBuild)
    , m_shellScheduler(std::move(platform.shellScheduler))
    , m_updateConfiguration(std::move(platform.updateConfiguration))
    , m_chimeOutput(std::move(platform.chimeOutput))
    , m_previewOutput(std::move(platform.previewOutput))
    , m_updateInstallation(std::move(platform.updateInstallation))
    , m_updateStaging(std::move(platform.updateStaging))
    , m_decodeThreads(std::make_unique<DecodeThreads>())
    , m_audioInput(std::move(platform.audioInput))
    , m_processLauncher(std::move(platform.processLauncher))
{
    Q_ASSERT(m_defaults && m_secretBackend && m_loginItem && m_wakeMonitor);
    // Read before the settings store writes its first record: a fresh
    // installation is told apart from one that ran before.
    m_hadSettingsRecord = m_defaults->contains(QStringLiteral("nevrel.settings"));
    m_secrets = std::make_unique<KeychainSecretStore>(m_secretBackend);
    if (!m_tunnelLibrary) {
        m_tunnelLibrary = std::make_unique<WgTunnelLibrary>();
    }
    if (!m_shellScheduler) {
        m_shellScheduler = std::make_unique<QtShellScheduler>([] { return Date::now(); });
    }
    if (!m_chimeOutput) {
        m_chimeOutput = std::make_unique<QtChimeOutput>();
    }
    if (!m_audioInput) {
        m_audioInput = std::make_unique<QtAudioInputBackend>();
    }
    if (!m_previewOutput) {
        m_previewOutput = std::make_unique<QtPreviewOutput>();
    }
    if (!m_processLauncher) {
        m_processLauncher = std::make_unique<QtProcessLauncher>();
    }

    if (QCoreApplication* application = QCoreApplication::instance()) {
        connect(application, &QCoreApplication::aboutToQuit, this, &ApplicationContext::shutDown);
    }
    connect(m_secrets.get(), &KeychainSecretStore::loaded, this, &ApplicationContext::buildServices,
            Qt::SingleShotConnection);
    m_secrets->load();
}

ApplicationContext::~ApplicationContext()
{
    shutDown();
    m_secrets.reset();
    m_shellScheduler.reset();
    m_chimeOutput.reset();
    m_tunnelLibrary.reset();
    m_wakeMonitor.reset();
    m_loginItem.reset();
    m_defaults.reset();
    // Last: a player the windows still held used its threads.
    m_decodeThreads.reset();
}

std::function<std::unique_ptr<VideoPlayer>()> ApplicationContext::videoPlayers()
{
    DecodeThreads* threads = m_decodeThreads.get();
    return [threads]() -> std::unique_ptr<VideoPlayer> { return std::make_unique<FfmpegVideoPlayer>(*threads); };
}

void ApplicationContext::buildServices()
{
    if (m_shutDown) {
        return;
    }
    makeSettings();
    makeTunnel();
    makeEvents();
    makeRelay();
    makePopups();
    makeDesktop();
    makeUpdates();
    makeStatusItem();
    makeOnboarding();
    wireEvents();
    wireRelay();
    wireTunnel();
    wirePopups();
    wireHotkeys();
    wireStatusItem();
    startServices();
    m_ready = true;
    emit servicesReady();
}

void ApplicationContext::makeSettings()
{
    ShellScheduler* clock = m_shellScheduler.get();
    m_settings = std::make_unique<SettingsStore>(
        SettingsStore::Environment{*m_defaults, *m_secrets, *m_loginItem, [clock] { return clock->now(); }});
    // A token the keychain refused is shown where it was entered.
    connect(m_secrets.get(), &KeychainSecretStore::writeAnswered, m_settings.get(),
            &SettingsStore::refreshTokenRefusals);
}

void ApplicationContext::makeTunnel()
{
    m_tunnelScheduler = std::make_unique<QtTunnelScheduler>();
    m_tunnelStore = std::make_unique<TunnelStore>(*m_defaults, *m_secrets);
    connect(m_secrets.get(), &KeychainSecretStore::loaded, m_tunnelStore.get(), &TunnelStore::secretsLoaded);
    m_tunnelBridge = std::make_unique<TunnelBridgeQueue>();
    m_tunnel =
        std::make_unique<TunnelController>(*m_tunnelLibrary, *m_tunnelBridge, *m_tunnelStore, *m_tunnelScheduler);
    SettingsStore& settings = *m_settings;
    TunnelStore& store = *m_tunnelStore;
    m_tunnelImporter =
        std::make_unique<TunnelImporter>(*m_tunnel, store, [&settings] { return settings.protectHost(); });
    TunnelImporter& importer = *m_tunnelImporter;
    m_router = std::make_unique<ConnectionRouter>(ConnectionRouter::Environment{
        [&settings] { return settings.protectHost(); },
        [&settings] { return settings.protectCertificateFingerprint(); },
        [&settings] { return settings.isProtectConfigured(); }, [&store] { return store.record(); }, *m_tunnel,
        *m_tunnelScheduler, ConnectionRouter::consoleProbe(),
        [this] {
            if (m_session) {
                m_session->reconnect();
            }
        },
        [&importer](const QByteArray& data, const QString& fileName, QObject* context,
                    TunnelImporter::Completion done) { importer.importData(data, fileName, context, std::move(done)); },
        [&store] { store.remove(); }});
    TunnelController* tunnel = m_tunnel.get();
    m_tunnelSetup = std::make_unique<RouterTunnelSetup>(
        RouterTunnelSetup::Environment{store, *m_router, [tunnel] { return tunnel->state(); }});
    connect(tunnel, &TunnelController::stateChanged, m_tunnelSetup.get(), &RouterTunnelSetup::runStateChanged);
    m_pathMonitor = std::make_unique<NetlinkPathMonitor>();
}

void ApplicationContext::makeEvents()
{
    UserDefaults& defaults = *m_defaults;
    const QString eventsKey = EventLog::storageKey.toString();
    EventLog::Storage storage{[&defaults, eventsKey] { return defaults.data(eventsKey); },
                              [&defaults, eventsKey](const QByteArray& data) { defaults.setData(eventsKey, data); },
                              eventLogWriteDelay};
    // The session comes after the log; the fetcher looks it up when asked.
    auto snapshots = [this](const QString& cameraId, double maxAge, std::function<void(std::optional<QImage>)> done) {
        if (m_session && m_eventLog) {
            m_session->snapshot(cameraId, maxAge, m_eventLog.get(), std::move(done));
        }
    };
    m_eventLog = std::make_unique<EventLog>(std::move(storage), std::move(snapshots));
    m_session = std::make_unique<ProtectSession>(ProtectSession::Environment{*m_settings, *m_router, {}});
    m_actions = std::make_unique<CameraActionRunner>(*m_router);
    makeSound();
    m_rules = std::make_unique<EventRuleService>(
        EventRuleService::Environment{*m_settings, *m_eventLog, *m_talkback, *m_actions, {}});
    m_consoleEvents = std::make_unique<ProtectEventService>(ProtectEventService::Environment{
        *m_settings, *m_session, *m_rules, *m_router, *m_wakeMonitor, *m_tunnel, {}, {}});
}

void ApplicationContext::makeSound()
{
    m_talkbackLog = std::make_unique<TalkbackLog>(m_talkbackLogPath);
    TalkbackLog* talkbackLog = m_talkbackLog.get();
    // Every diagnostic line of the sound side goes to the talkback log.
    const TalkbackLogWriter log = [talkbackLog](const QString& line) { talkbackLog->write(line); };
    const QString programFolder = QCoreApplication::applicationDirPath();
    const SoundResources resources(SoundResources::defaultDirectory(programFolder));
    m_sounds = std::make_unique<SoundStore>(*m_defaults, m_soundsFolder, resources, SoundStore::builtInChime, log);
    m_microphone = std::make_unique<MicrophoneCapture>(*m_audioInput, log);
    m_talkback =
        std::make_unique<TalkbackService>(TalkbackSources::live(*m_settings, *m_session, *m_sounds, log), *m_router,
                                          *m_microphone, [] { return new UdpTalkbackConnection(); });
    m_preview = std::make_unique<PreviewPlayer>(std::move(m_previewOutput));

    QString catalogError;
    if (std::optional<PiperVoiceCatalog> catalog =
            PiperVoiceCatalog::load(resources.voiceCatalogPath(), &catalogError)) {
        m_voiceCatalog = std::make_unique<PiperVoiceCatalog>(std::move(*catalog));
    } else {
        qCWarning(lcApp).noquote() << "No speech voices: the voice catalog cannot be read:" << catalogError;
        return;
    }
    m_network = std::make_unique<QNetworkAccessManager>();
    m_programRunner = std::make_unique<SpawnProgramRunner>();
    m_voices = std::make_unique<PiperVoiceStore>(*m_voiceCatalog, m_voicesFolder,
                                                 PiperInstallation::locate(std::nullopt, programFolder),
                                                 SpeechTempFolder::forUser(), *m_network, *m_programRunner, log);
    m_speech = std::make_unique<SpeechAnnouncements>(*m_sounds, *m_voices);
}

void ApplicationContext::makeRelay()
{
    SettingsStore& settings = *m_settings;
    m_relay = std::make_unique<WebSocketClient>(
        WebSocketClient::Environment::standard(*m_defaults, *m_secrets,
                                               [&settings] { return settings.installationId(); }),
        *m_wakeMonitor);
}

void ApplicationContext::makePopups()
{
    QList<DoNotDisturbSource*> sources;
    for (const std::unique_ptr<DoNotDisturbSource>& source : m_doNotDisturbSources) {
        sources << source.get();
    }
    m_focus = std::make_unique<FocusService>(*m_settings, sources);
    m_chime = std::make_unique<PopupChime>(*m_chimeOutput);
    FocusService* focus = m_focus.get();
    PopupChime* chime = m_chime.get();
    TalkbackService* talkback = m_talkback.get();
    SoundStore* sounds = m_sounds.get();
    ShellScheduler* clock = m_shellScheduler.get();
    m_popups = std::make_unique<PopupCoordinator>(PopupCoordinator::Environment{
        *m_settings, *m_eventLog, *m_session, [focus] { return focus->state() == FocusState::active; },
        [clock] { return clock->now(); }, [chime] { chime->play(); },
        [talkback](const WebhookMapping& mapping) { return talkback->canTalk(mapping); },
        [sounds](const QUuid& soundId) { return sounds->settings().announcement(soundId).has_value(); }});
    SettingsStore* settings = m_settings.get();
    m_popupWork = std::make_unique<PopupWorkService>(PopupWorkService::Environment{
        *m_actions, *m_eventLog, [settings](const QUuid& entryId) { return settings->mappingForEntry(entryId); }, {}});
}

void ApplicationContext::makeDesktop()
{
    m_desktop = DesktopWindow::create();
    m_reduceMotion = std::make_unique<DesktopReduceMotion>();
    m_clockChanges = std::make_unique<ClockChangeMonitor>();
    m_keyGrabber = std::make_unique<X11KeyGrabber>();
    m_popupKeyGrabber = std::make_unique<X11KeyGrabber>();
    m_hotkeys = std::make_unique<GlobalHotkeyManager>(*m_keyGrabber, [] { return Date::now(); });
    if (QGuiApplication::platformName() == QLatin1String("xcb")) {
        m_buttonPresses = std::make_unique<X11ButtonPressMonitor>();
    }
}

void ApplicationContext::makeUpdates()
{
    UpdateInstallation installation =
        m_updateInstallation ? std::move(*m_updateInstallation) : UpdateInstallation::forThisProcess();
    if (m_replacedBuild) {
        // The update that started this build left the old one behind.
        if (!installation.removeBuild(*m_replacedBuild)) {
            qCWarning(lcApp) << "Could not remove the replaced build" << *m_replacedBuild;
        }
    }
    UpdateStaging staging = m_updateStaging ? std::move(*m_updateStaging) : UpdateStaging::forThisUser();
    m_updates = std::make_unique<UpdateService>(m_updateConfiguration.value_or(UpdateConfiguration::ofThisBuild()),
                                                std::move(installation), std::move(staging), *m_processLauncher);
    m_updates->removeLeftovers();
    SettingsStore* settings = m_settings.get();
    m_updatePrompter = std::make_unique<UpdatePrompter>(
        *m_updates, nullptr, [settings] { return settings->autoUpdate(); }, AppConfig::shortVersion());
}

void ApplicationContext::makeStatusItem()
{
    StatusItemController::Hooks hooks;
    hooks.relayRunning = [this] { return m_relayRunning; };
    FocusService* focus = m_focus.get();
    hooks.focusActive = [focus] { return focus->state() == FocusState::active; };
    UpdateService* updates = m_updates.get();
    hooks.checkForUpdates = [updates] { updates->checkForUpdates(); };
    m_statusItem = std::make_unique<StatusItemController>(*m_settings, *m_shellScheduler, std::move(hooks));
}

void ApplicationContext::makeOnboarding()
{
    m_onboardingConsole = std::make_unique<ConsoleOnboardingAccess>();
    ConnectionRouter* router = m_router.get();
    m_onboardingRouting =
        std::make_unique<RouterOnboardingRouting>(*m_router, *m_session, [router] { router->settingsChanged(true); });
    m_onboardingSettings = std::make_unique<StoreOnboardingSettings>(*m_settings, *m_tunnelStore);
    m_onboarding =
        std::make_unique<OnboardingModelFactory>(*m_onboardingConsole, *m_onboardingRouting, *m_onboardingSettings);
}

void ApplicationContext::wireEvents()
{
    connect(m_consoleEvents.get(), &ProtectEventService::triggered, this, &ApplicationContext::triggered);
    // Each route change makes the session ask the router for the console's
    // address again.
    connect(m_router.get(), &ConnectionRouter::routeDidChange, m_session.get(), &ProtectSession::reconnect);
    // Records of deleted camera entries leave the event log.
    connect(m_settings.get(), &SettingsStore::mappingsChanged, this, &ApplicationContext::pruneEventLog);
}

void ApplicationContext::wireRelay()
{
    connect(m_relay.get(), &WebSocketClient::triggered, this, &ApplicationContext::triggered);
    connect(m_settings.get(), &SettingsStore::mappingsChanged, this, &ApplicationContext::syncRelayConnection);
}

void ApplicationContext::wireTunnel()
{
    connect(m_pathMonitor.get(), &NetlinkPathMonitor::pathChanged, m_router.get(), &ConnectionRouter::pathChanged);
    connect(m_wakeMonitor.get(), &SystemWakeMonitor::didWake, m_router.get(), &ConnectionRouter::didWake);
    // The event stream and the live pictures reconnect by themselves when
    // the tunnel reset its connections (connectionsReset). The tunnel
    // watches the console's event socket: one that comes back after an
    // outage makes it reset the forwarded connections.
    TunnelController* tunnel = m_tunnel.get();
    connect(m_consoleEvents.get(), &ProtectEventService::statusChanged, tunnel,
            [tunnel](ConnectionStatus status) { tunnel->eventsSocketChanged(status == ConnectionStatus::connected); });
}

void ApplicationContext::wirePopups()
{
    // Both event sources reach the popups through the context's signal.
    connect(this, &ApplicationContext::triggered, m_popups.get(), &PopupCoordinator::show);
}

void ApplicationContext::wireHotkeys()
{
    connect(m_hotkeys.get(), &GlobalHotkeyManager::openCameraRequested, this, &ApplicationContext::openCamera);
    connect(m_settings.get(), &SettingsStore::mappingsChanged, m_hotkeys.get(), &GlobalHotkeyManager::sync);
}

void ApplicationContext::wireStatusItem()
{
    StatusItemController* status = m_statusItem.get();
    // A change of the do-not-disturb state redraws the badge at once.
    connect(m_focus.get(), &FocusService::suppressionChanged, status, &StatusItemController::refreshIcon);
    connect(this, &ApplicationContext::relayRunningChanged, status, &StatusItemController::refreshStatus);
    // Each state it shows is taken as it is now, then at every change.
    status->setRelayStatus(m_relay->status());
    connect(m_relay.get(), &WebSocketClient::statusChanged, status, &StatusItemController::setRelayStatus);
    status->setProtectStatus(m_consoleEvents->status());
    connect(m_consoleEvents.get(), &ProtectEventService::statusChanged, status,
            &StatusItemController::setProtectStatus);
    status->setProtectConfigured(m_session->client() != nullptr);
    connect(m_session.get(), &ProtectSession::clientChanged, status,
            [status](ProtectClient* client) { status->setProtectConfigured(client != nullptr); });
    ConnectionRouter* router = m_router.get();
    status->setViaTunnel(router->route() == ProtectRoute::tunnel);
    connect(router, &ConnectionRouter::routeDidChange, status,
            [status, router] { status->setViaTunnel(router->route() == ProtectRoute::tunnel); });
    // Mutes that ended while the machine slept or the clock was set go at once.
    connect(m_wakeMonitor.get(), &SystemWakeMonitor::didWake, status, &StatusItemController::systemClockJumped);
    connect(m_clockChanges.get(), &ClockChangeMonitor::clockChanged, status, &StatusItemController::systemClockJumped);
}

void ApplicationContext::openCamera(const QUuid& entryId)
{
    if (!m_popups) {
        return;
    }
    const QList<WebhookMapping>& mappings = m_settings->mappings();
    const auto found = std::find_if(mappings.begin(), mappings.end(),
                                    [&](const WebhookMapping& mapping) { return mapping.id() == entryId; });
    if (found != mappings.end()) {
        m_popups->showManualPopup(*found, hotkeyAlarmName);
    }
}

void ApplicationContext::pruneEventLog()
{
    QSet<QUuid> entries;
    for (const WebhookMapping& mapping : m_settings->mappings()) {
        entries.insert(mapping.entryId);
    }
    m_eventLog->removeEntries(entries);
}

void ApplicationContext::syncRelayConnection()
{
    if (!m_relay || !m_settings) {
        return;
    }
    // Without a relay host there is nothing to connect to: the relay stays
    // off, so its status counts nowhere.
    const QList<WebhookMapping>& mappings = m_settings->mappings();
    const bool wanted = AppConfig::relayConfigured(*m_defaults) &&
                        std::any_of(mappings.begin(), mappings.end(),
                                    [](const WebhookMapping& mapping) { return mapping.webhookTriggerEnabled; });
    if (wanted == m_relayRunning) {
        return;
    }
    m_relayRunning = wanted;
    if (wanted) {
        m_relay->start();
    } else {
        m_relay->stop();
    }
    emit relayRunningChanged(wanted);
}

void ApplicationContext::startServices()
{
    m_session->reconnect();
    // After the session's first look at the route, so the first evaluation
    // is the start's.
    m_router->start();
    m_pathMonitor->start();
    m_consoleEvents->start();
    m_tunnel->eventsSocketChanged(m_consoleEvents->status() == ConnectionStatus::connected);
    pruneEventLog();
    // The relay only runs while a camera entry is triggered through it.
    syncRelayConnection();
    m_hotkeys->start();
    m_hotkeys->sync(m_settings->mappings());
    // Update checks, mute ends and the do-not-disturb refresh.
    m_statusItem->start();
}

void ApplicationContext::shutDown()
{
    if (m_shutDown) {
        return;
    }
    m_shutDown = true;
    // No popup opens by hotkey any more.
    if (m_hotkeys) {
        m_hotkeys->stop();
    }
    // No update check or mute end runs any more.
    if (m_statusItem) {
        m_statusItem->stop();
    }
    emit aboutToShutDown();
    m_ready = false;
    m_relayRunning = false;
    // The popups' live pictures go first: their decode threads end here,
    // while the application still runs, not during static destruction.
    if (m_decodeThreads->stopAll(decoderStopTimeout)) {
        step("video decoders ended");
    } else {
        step("video decoders still ending");
    }
    if (m_relay) {
        m_relay->stop();
        step("relay client stopped");
    }
    if (m_consoleEvents) {
        m_consoleEvents->stop();
        step("console event stream stopped");
    }
    // No more network reports or route changes from here on.
    m_pathMonitor.reset();
    // Reverse order of construction; each goes before what it uses.
    m_onboarding.reset();
    m_onboardingSettings.reset();
    m_onboardingRouting.reset();
    m_onboardingConsole.reset();
    m_statusItem.reset();
    m_updatePrompter.reset();
    m_updates.reset();
    m_buttonPresses.reset();
    m_hotkeys.reset();
    m_popupKeyGrabber.reset();
    m_keyGrabber.reset();
    m_clockChanges.reset();
    m_reduceMotion.reset();
    m_desktop.reset();
    m_popupWork.reset();
    m_popups.reset();
    m_chime.reset();
    m_focus.reset();
    m_relay.reset();
    m_consoleEvents.reset();
    m_rules.reset();
    m_speech.reset();
    m_voices.reset();
    m_network.reset();
    m_voiceCatalog.reset();
    m_preview.reset();
    // Stops the running talk or announcement and every streamer still sending.
    m_talkback.reset();
    m_microphone.reset();
    m_audioInput.reset();
    m_sounds.reset();
    m_talkbackLog.reset();
    m_actions.reset();
    if (m_session) {
        m_session.reset();
        step("console session closed");
    }
    m_eventLog.reset();
    // The library's tunnel ends here, its threads joined, after what was
    // queued before: the bridge runs all of it before it goes.
    if (m_tunnelBridge) {
        TunnelLibrary* library = m_tunnelLibrary.get();
        m_tunnelBridge->submit([library] { library->stop(); });
    }
    m_tunnelSetup.reset();
    m_router.reset();
    m_tunnelImporter.reset();
    m_tunnel.reset();
    m_tunnelBridge.reset();
    m_tunnelStore.reset();
    m_tunnelScheduler.reset();
    if (m_settings) {
        // Every assignment is written when it is made; nothing is pending.
        m_settings.reset();
        step("settings closed");
    }
    m_secrets->shutDown();
    step("secret writes finished");
}
