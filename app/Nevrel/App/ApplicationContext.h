#pragma once

#include "Models/TriggerEvent.h"
#include "Platform/AudioInputBackend.h"
#include "Platform/ChimeOutput.h"
#include "Platform/DoNotDisturbSource.h"
#include "Platform/PreviewOutput.h"
#include "Platform/ProcessLauncher.h"
#include "Services/Shell/ShellScheduler.h"
#include "Services/Tunnel/Common/TunnelLibrary.h"
#include "Services/Update/UpdateInstallation.h"
#include "Services/Update/UpdateService.h"
#include "Services/Update/UpdateStaging.h"

#include <QObject>
#include <QString>
#include <QUuid>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class CameraActionRunner;
class ConsoleOnboardingAccess;
class ClockChangeMonitor;
class ConnectionRouter;
class DecodeThreads;
class DesktopReduceMotion;
class DesktopWindow;
class GlobalHotkeyManager;
class KeyGrabber;
class EventLog;
class EventRuleService;
class FocusService;
class KeychainSecretStore;
class LoginItemService;
class NetlinkPathMonitor;
class OnboardingModelFactory;
class AnnouncementPlayback;
class MicrophoneCapture;
class PiperVoiceCatalog;
class PiperVoiceStore;
class PopupChime;
class PopupCoordinator;
class PopupWorkService;
class PreviewPlayer;
class ProgramRunner;
class QNetworkAccessManager;
class RouterOnboardingRouting;
class RouterTunnelSetup;
class SoundStore;
class SpeechAnnouncements;
class TalkbackLog;
class TalkbackService;
class ProtectEventService;
class ProtectSession;
class SecretBackend;
class SecretJobThread;
class SettingsStore;
class StatusItemController;
class StoreOnboardingSettings;
class SystemWakeMonitor;
class TunnelBridgeQueue;
class TunnelController;
class TunnelImporter;
class TunnelScheduler;
class TunnelStore;
class UpdatePrompter;
class UpdateService;
class UserDefaults;
class VideoPlayer;
class WebSocketClient;
class X11ButtonPressMonitor;

// The application's object graph: builds every service once, in the order
// of their dependencies, hands each its dependencies, connects them in one
// place and takes them down again in reverse.
//
// Construction has two stages. At once: the platform pieces (user
// defaults, login item, wake monitor, tunnel library, the shell's clock
// and timers), the owner of the
// video decode threads, the secret store, whose item is then read on the
// keychain thread. Once the secrets are read
// (or found unreadable), on the main thread: settings store, the tunnel
// (store, bridge queue, controller, importer), the connection router with
// what the tunnel pages see of it, the network path monitor, event log,
// console session, camera-action runner, sound (talkback log, sound library, microphone, talkback service,
// preview player, voice catalog and store, speech announcements),
// event-rule runner, console event stream and relay client, do-not-disturb
// and the popup coordinator with its chime; then the desktop pieces (the
// desktop window layer, the reduce-motion reader, the wall-clock monitor,
// the key grabber with the global hotkeys, which open popups, the monitor of
// button presses on the X display, and the update service); then the status
// item with its timers, fed with the connections' states, the wake and the
// wall-clock changes; then what the set-up wizard works with (console
// access, routing, settings and the maker of its model); then they are
// started (the status item's update checks and mute ends among them, with
// or without a tray icon) and `servicesReady` follows. The event
// loop keeps running meanwhile, however long the keyring takes to answer.
//
// Shutdown (at `aboutToQuit`, or when the context goes) runs in reverse:
// hotkeys released, the status item's timers stopped, `aboutToShutDown`
// (the windows go), video decode
// threads ended, relay client and console event stream stopped, the session's client
// dropped, queued secret writes finished and the keychain thread joined;
// then the services are destroyed in reverse order of construction. Each
// step writes a "Shutdown:" log line.
class ApplicationContext : public QObject {
    Q_OBJECT
public:
    // How long shutdown waits for the video decode threads to end.
    static constexpr std::chrono::milliseconds decoderStopTimeout{2000};

    // What the context runs on; `system()` is the user's desktop, tests put
    // in-memory or fake pieces in its place.
    struct Platform {
        std::unique_ptr<UserDefaults> defaults;
        // Where the keychain store keeps its item.
        std::shared_ptr<SecretBackend> secretBackend;
        std::unique_ptr<LoginItemService> loginItem;
        std::unique_ptr<SystemWakeMonitor> wakeMonitor;
        // The WireGuard tunnel library; none: the real one.
        std::unique_ptr<TunnelLibrary> tunnelLibrary;
        // Where the sound side keeps its files: the sound library's folder,
        // the downloaded voices and the talkback log file. Empty: the
        // user's standard places, as `system()` gives them.
        QString soundsFolder;
        QString voicesFolder;
        QString talkbackLogPath;
        // Where the desktop's do-not-disturb state is read, in order of
        // preference; none: it counts as off.
        std::vector<std::unique_ptr<DoNotDisturbSource>> doNotDisturbSources;
        // The build an update replaced, as the command line names it: its
        // files are removed at start.
        std::optional<qint64> replacedBuild;
        // The clock and the timers of the status item (update checks, the
        // next mute end, the do-not-disturb refresh); the settings' mutes
        // and the popups read the same clock. None: Qt timers on the wall
        // clock.
        std::unique_ptr<ShellScheduler> shellScheduler;
        // Where updates are looked for; none: as this build says.
        std::optional<UpdateConfiguration> updateConfiguration;
        // The sound devices: the output of the popups' chime, the
        // microphone's input and the sound preview's output; none: the
        // default devices.
        std::unique_ptr<ChimeOutput> chimeOutput;
        std::unique_ptr<AudioInputBackend> audioInput;
        std::unique_ptr<PreviewOutput> previewOutput;
        // Where updates are installed and staged, and what starts the
        // updated build; none: this process's installation, this user's
        // staging folder and the real start of a program.
        std::optional<UpdateInstallation> updateInstallation;
        std::optional<UpdateStaging> updateStaging;
        std::unique_ptr<ProcessLauncher> processLauncher;

        // The INI user defaults in the user's configuration folder, the
        // Secret Service (its jobs on `secretJobs`, which must outlive the
        // context), the XDG autostart entry, logind's wake signal with the
        // suspend-clock wake monitor behind it, the tunnel library, the
        // notification server's and GNOME's do-not-disturb switches, the
        // default sound devices, this process's update installation and
        // this user's update staging.
        static Platform system(SecretJobThread& secretJobs);
    };

    explicit ApplicationContext(Platform platform, QObject* parent = nullptr);
    ~ApplicationContext() override;

    ApplicationContext(const ApplicationContext&) = delete;
    ApplicationContext& operator=(const ApplicationContext&) = delete;

    // Available from construction on.
    UserDefaults& defaults() { return *m_defaults; }
    KeychainSecretStore& secrets() { return *m_secrets; }
    SystemWakeMonitor& wakeMonitor() { return *m_wakeMonitor; }
    LoginItemService& loginItem() { return *m_loginItem; }
    // Where the live video streams are decoded; outlives every player.
    DecodeThreads& decodeThreads() { return *m_decodeThreads; }
    // Makes the players of the popups' live video.
    std::function<std::unique_ptr<VideoPlayer>()> videoPlayers();
    // The status item's clock and timers, whose clock the settings and
    // the popups read too.
    ShellScheduler& shellScheduler() { return *m_shellScheduler; }

    // From `servicesReady` until shutdown.
    ConnectionRouter& router() { return *m_router; }
    TunnelController& tunnel() { return *m_tunnel; }
    TunnelStore& tunnelStore() { return *m_tunnelStore; }
    // What the tunnel pages of the settings and the wizard see of the route.
    RouterTunnelSetup& tunnelSetup() { return *m_tunnelSetup; }

    // Null until `servicesReady`, and again after shutdown.
    bool isReady() const { return m_ready; }
    // Whether a settings record existed before this run loaded the settings.
    bool hadSettingsRecord() const { return m_hadSettingsRecord; }
    SettingsStore* settings() const { return m_settings.get(); }
    EventLog* eventLog() const { return m_eventLog.get(); }
    ProtectSession* session() const { return m_session.get(); }
    CameraActionRunner* actions() const { return m_actions.get(); }
    EventRuleService* rules() const { return m_rules.get(); }
    ProtectEventService* consoleEvents() const { return m_consoleEvents.get(); }
    WebSocketClient* relay() const { return m_relay.get(); }
    // The sound side.
    TalkbackLog* talkbackLog() const { return m_talkbackLog.get(); }
    SoundStore* sounds() const { return m_sounds.get(); }
    MicrophoneCapture* microphone() const { return m_microphone.get(); }
    TalkbackService* talkback() const { return m_talkback.get(); }
    PreviewPlayer* preview() const { return m_preview.get(); }
    // Null when the installed voice catalog cannot be read; the voice store
    // and speech announcements are then not made either.
    const PiperVoiceCatalog* voiceCatalog() const { return m_voiceCatalog.get(); }
    PiperVoiceStore* voices() const { return m_voices.get(); }
    SpeechAnnouncements* speech() const { return m_speech.get(); }
    // Do-not-disturb as the popups and the status item see it.
    FocusService* focus() const { return m_focus.get(); }
    // What every trigger and every manual popup goes through; its windows
    // are the popup view's, which registers with it.
    PopupCoordinator* popups() const { return m_popups.get(); }
    // Owns what a person started from a popup (a button's request, a sound
    // import), so that it outlives the popup.
    PopupWorkService* popupWork() const { return m_popupWork.get(); }
    // The desktop side.
    DesktopWindow* desktop() const { return m_desktop.get(); }
    DesktopReduceMotion* reduceMotion() const { return m_reduceMotion.get(); }
    ClockChangeMonitor* clockChanges() const { return m_clockChanges.get(); }
    GlobalHotkeyManager* hotkeys() const { return m_hotkeys.get(); }
    // The popups' own key grabs (Escape while the pointer is on one), on a
    // display connection apart from the hotkeys' grabs.
    KeyGrabber* popupKeyGrabber() const { return m_popupKeyGrabber.get(); }
    // Presses anywhere on the X display, for the status panel; null on
    // other platforms.
    X11ButtonPressMonitor* buttonPresses() const { return m_buttonPresses.get(); }
    UpdateService* updates() const { return m_updates.get(); }
    // Offers found updates and reports failures through the shell's dialogs.
    UpdatePrompter* updatePrompter() const { return m_updatePrompter.get(); }
    // What the status icon, its menu and panel show, with the shell's timers.
    StatusItemController* statusItem() const { return m_statusItem.get(); }
    // Makes the set-up wizard's model, one for each time the wizard opens.
    OnboardingModelFactory* onboarding() const { return m_onboarding.get(); }
    // Opens the popup of a camera entry as its hotkey does; nothing happens
    // for an entry that is gone.
    void openCamera(const QUuid& entryId);
    // Whether the relay is switched on: while at least one camera entry has
    // webhook triggering. It stays on after the relay refused this version
    // (the client then stays stopped and reports it).
    bool isRelayRunning() const { return m_relayRunning; }

    // Stops and destroys the services (see the class comment). Runs once;
    // later calls do nothing.
    void shutDown();

signals:
    // Every service is built and started.
    void servicesReady();
    // Shutdown begins; what uses the services lets go of them now.
    void aboutToShutDown();
    // A trigger from the relay or the console's event stream, for the popups.
    void triggered(const TriggerEvent& event);
    // The relay was switched on or off (see isRelayRunning).
    void relayRunningChanged(bool running);

private:
    // Stage two, in dependency order.
    void buildServices();
    void makeSettings();
    void makeTunnel();
    void makeEvents();
    void makeRelay();
    void makeSound();
    void makePopups();
    void makeDesktop();
    void makeUpdates();
    void makeStatusItem();
    void makeOnboarding();
    // Connections between the services, one area each.
    void wireEvents();
    void wireRelay();
    void wireTunnel();
    void wirePopups();
    void wireHotkeys();
    void wireStatusItem();
    void startServices();
    // Switches the relay client on or off for the stored camera entries.
    void syncRelayConnection();
    // Drops the event-log records of camera entries that are gone.
    void pruneEventLog();

    // Members in construction order; the destructor resets them in reverse.
    std::unique_ptr<UserDefaults> m_defaults;
    std::shared_ptr<SecretBackend> m_secretBackend;
    std::unique_ptr<LoginItemService> m_loginItem;
    std::unique_ptr<SystemWakeMonitor> m_wakeMonitor;
    std::unique_ptr<TunnelLibrary> m_tunnelLibrary;
    QString m_soundsFolder;
    QString m_voicesFolder;
    QString m_talkbackLogPath;
    std::vector<std::unique_ptr<DoNotDisturbSource>> m_doNotDisturbSources;
    std::optional<qint64> m_replacedBuild;
    std::unique_ptr<ShellScheduler> m_shellScheduler;
    std::optional<UpdateConfiguration> m_updateConfiguration;
    std::unique_ptr<ChimeOutput> m_chimeOutput;
    // Handed on to the preview player and the update service when they are
    // made.
    std::unique_ptr<PreviewOutput> m_previewOutput;
    std::optional<UpdateInstallation> m_updateInstallation;
    std::optional<UpdateStaging> m_updateStaging;
    std::unique_ptr<DecodeThreads> m_decodeThreads;
    std::unique_ptr<KeychainSecretStore> m_secrets;

    std::unique_ptr<SettingsStore> m_settings;
    std::unique_ptr<TunnelScheduler> m_tunnelScheduler;
    std::unique_ptr<TunnelStore> m_tunnelStore;
    std::unique_ptr<TunnelBridgeQueue> m_tunnelBridge;
    std::unique_ptr<TunnelController> m_tunnel;
    std::unique_ptr<TunnelImporter> m_tunnelImporter;
    std::unique_ptr<ConnectionRouter> m_router;
    std::unique_ptr<RouterTunnelSetup> m_tunnelSetup;
    std::unique_ptr<NetlinkPathMonitor> m_pathMonitor;
    std::unique_ptr<EventLog> m_eventLog;
    std::unique_ptr<ProtectSession> m_session;
    std::unique_ptr<CameraActionRunner> m_actions;
    std::unique_ptr<TalkbackLog> m_talkbackLog;
    std::unique_ptr<SoundStore> m_sounds;
    std::unique_ptr<AudioInputBackend> m_audioInput;
    std::unique_ptr<MicrophoneCapture> m_microphone;
    std::unique_ptr<TalkbackService> m_talkback;
    std::unique_ptr<PreviewPlayer> m_preview;
    std::unique_ptr<PiperVoiceCatalog> m_voiceCatalog;
    std::unique_ptr<QNetworkAccessManager> m_network;
    std::unique_ptr<ProgramRunner> m_programRunner;
    std::unique_ptr<PiperVoiceStore> m_voices;
    std::unique_ptr<SpeechAnnouncements> m_speech;
    std::unique_ptr<EventRuleService> m_rules;
    std::unique_ptr<ProtectEventService> m_consoleEvents;
    std::unique_ptr<WebSocketClient> m_relay;
    std::unique_ptr<FocusService> m_focus;
    std::unique_ptr<PopupChime> m_chime;
    std::unique_ptr<PopupCoordinator> m_popups;
    std::unique_ptr<PopupWorkService> m_popupWork;
    std::unique_ptr<DesktopWindow> m_desktop;
    std::unique_ptr<DesktopReduceMotion> m_reduceMotion;
    std::unique_ptr<ClockChangeMonitor> m_clockChanges;
    std::unique_ptr<KeyGrabber> m_keyGrabber;
    std::unique_ptr<KeyGrabber> m_popupKeyGrabber;
    std::unique_ptr<GlobalHotkeyManager> m_hotkeys;
    std::unique_ptr<X11ButtonPressMonitor> m_buttonPresses;
    std::unique_ptr<ProcessLauncher> m_processLauncher;
    std::unique_ptr<UpdateService> m_updates;
    std::unique_ptr<UpdatePrompter> m_updatePrompter;
    std::unique_ptr<StatusItemController> m_statusItem;
    std::unique_ptr<ConsoleOnboardingAccess> m_onboardingConsole;
    std::unique_ptr<RouterOnboardingRouting> m_onboardingRouting;
    std::unique_ptr<StoreOnboardingSettings> m_onboardingSettings;
    std::unique_ptr<OnboardingModelFactory> m_onboarding;

    bool m_relayRunning = false;
    bool m_ready = false;
    bool m_hadSettingsRecord = false;
    bool m_shutDown = false;
};
