#pragma once

#include "Models/TriggerEvent.h"
#include "Platform/AudioInputBackend.h"
#include "Platform/ChimeOutput.h"
#include "Platform/DoNotDisturbSource.h"
#include "Platform/PreviewOutput.h"
#include "Platform/ProcessLauncher.h"
#include "Platform/Timers.h"
#include "Services/Tunnel/Common/TunnelLibrary.h"
#include "Services/Update/UpdateInstallation.h"
#include "Services/Update/UpdateService.h"
#include "Services/Update/UpdateStaging.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

class CameraActionRunner;
class ConsoleOnboardingAccess;
class ButtonPressMonitor;
class SystemTrayWatch;
class ClockChangeSource;
class ConnectionRouter;
class DecodeThreads;
class DesktopWindow;
class GlobalHotkeyManager;
class KeyGrabber;
class EventLog;
class EventRuleService;
class FocusService;
class KeychainSecretStore;
class LoginItemService;
class NetworkPathMonitor;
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
class ReduceMotionSetting;
class RouterOnboardingRouting;
class RouterTunnelSetup;
class SoundStore;
class SpeechAnnouncements;
class TalkbackLog;
class TalkbackConnection;
class TalkbackService;
class ProtectEventService;
class ProtectSession;
class SecretBackend;
class SecretJobThread;
class SettingsStore;
class StatusItemController;
class QuitController;
class StatusPanelController;
class StoreOnboardingSettings;
class SystemWakeMonitor;
class TunnelBridgeQueue;
class TunnelController;
class TunnelImporter;
class TunnelStore;
class UpdatePrompter;
class UpdateService;
class UserDefaults;
class VideoPlayer;
class WebSocketClient;

// The application's object graph: builds every service once, in the order
// of their dependencies, hands each its dependencies, connects them in one
// place and takes them down again in reverse.
//
// Every piece of the desktop it works with (user defaults, keyring, login
// item, wake and clock monitors, network path, sound devices, windows and
// key grabs, child programs, the network, the tunnel library, the update
// installation) comes in through `Platform`: `Platform::system` gives the
// user's desktop, tests give fakes. The context builds no platform object
// itself and refuses a platform with a piece missing (`IncompletePlatform`):
// filling the empty pieces with the desktop's own
// (`Platform::completeFromDesktop`) is the caller's step.
//
// The members are grouped by area, each area one struct whose members are
// built in the order they are declared and destroyed in reverse. The areas
// are declared, built and (in reverse) destroyed in this order:
//
//   1. the video decode threads (destroyed last: a player the windows still
//      held used them), the platform, the secret store, whose item is then
//      read on the keychain thread. The rest waits until the secrets are read
//      (or found unreadable) and is built on the main thread:
//   2. settings: the settings store;
//   3. tunnel: its store, bridge queue, controller and importer,
//      the connection router with what the tunnel pages see of it, the
//      network path monitor;
//   4. console: the event log, the console session, the camera-action
//      runner;
//   5. sound: talkback log, sound library, microphone input and capture,
//      talkback service, preview player, voice catalog, the network and the
//      speech runner, voice store, speech announcements;
//   6. events: the event-rule runner, the console event stream, the relay
//      client;
//   7. popups: do-not-disturb, the chime, the popup coordinator, the work
//      started from popups;
//   8. desktop: the desktop window layer, the reduce-motion setting, the
//      wall-clock monitor, the key grabbers with the global hotkeys (which
//      open popups) and the monitor of button presses;
//   9. updates: the update service and its prompter;
//  10. status: the status item with its timers, fed with the connections'
//      states, the wake and the wall-clock changes, and the status panel's
//      controller, which builds the panel's state from the services;
//  11. onboarding: what the set-up wizard works with (console access,
//      routing, settings and the maker of its model).
// Then the areas are wired, started (the status item's update checks and
// mute ends among them, with or without a tray icon) and `servicesReady`
// follows. The event loop keeps running meanwhile, however long the keyring
// takes to answer. Secrets that could not be read then (a locked keyring)
// and are read later are handed to the settings, and the console session
// connects with them.
//
// Shutdown (at `aboutToQuit`, or when the context goes) runs in reverse:
// hotkeys released, the status item's timers stopped, `aboutToShutDown`
// (the windows go), video decode threads ended, relay client and console
// event stream stopped, the network path monitor gone; then the areas from
// onboarding down to settings are destroyed (the session's client dropped
// with the console, the tunnel library's tunnel stopped before the tunnel
// goes), queued secret writes finished and the keychain thread joined.
// Each step writes a "Shutdown:" log line. The platform goes with the
// context.
//
// Long by nature: it is the one place that builds and wires every service.
class ApplicationContext : public QObject {
    Q_OBJECT
public:
    // How long shutdown waits for the video decode threads to end.
    static constexpr std::chrono::milliseconds decoderStopTimeout{2000};

    // What the context runs on; `system()` is the user's desktop, tests put
    // in-memory or fake pieces in its place. The context keeps it whole or
    // hands each piece to the area that uses it.
    struct Platform {
        Platform();
        Platform(Platform&&) noexcept;
        Platform& operator=(Platform&&) noexcept;
        ~Platform();

        std::unique_ptr<UserDefaults> defaults;
        // Where the keychain store keeps its item.
        std::shared_ptr<SecretBackend> secretBackend;
        std::unique_ptr<LoginItemService> loginItem;
        std::unique_ptr<SystemWakeMonitor> wakeMonitor;
        // The WireGuard tunnel library.
        std::unique_ptr<TunnelLibrary> tunnelLibrary;
        // Where the sound side keeps its files: the sound library's folder,
        // the downloaded voices and the talkback log file.
        QString soundsFolder;
        QString voicesFolder;
        QString talkbackLogPath;
        // Where the desktop's do-not-disturb state is read, in order of
        // preference; none: it counts as off.
        std::vector<std::unique_ptr<DoNotDisturbSource>> doNotDisturbSources;
        // The build an update replaced, as the command line names it: its
        // files are removed at start.
        std::optional<qint64> replacedBuild;
        // The clock and the timers of the services: the status item's
        // (update checks, the next mute end, the do-not-disturb refresh) and
        // the tunnel's; the settings' mutes and the popups read the same
        // clock.
        std::unique_ptr<Timers> timers;
        // Where updates are looked for.
        std::optional<UpdateConfiguration> updateConfiguration;
        // The sound devices: the output of the popups' chime, the
        // microphone's input and the sound preview's output.
        std::unique_ptr<ChimeOutput> chimeOutput;
        std::unique_ptr<AudioInputBackend> audioInput;
        std::unique_ptr<PreviewOutput> previewOutput;
        // Where updates are installed and staged, and what starts the
        // updated build.
        std::optional<UpdateInstallation> updateInstallation;
        std::optional<UpdateStaging> updateStaging;
        std::unique_ptr<ProcessLauncher> processLauncher;
        // The network path the connection router follows.
        std::unique_ptr<NetworkPathMonitor> pathMonitor;
        // How the desktop treats the popups' windows, and its wish for less
        // motion.
        std::unique_ptr<DesktopWindow> desktopWindow;
        std::unique_ptr<ReduceMotionSetting> reduceMotion;
        // Tells when the wall clock was set.
        std::unique_ptr<ClockChangeSource> clockChanges;
        // The key grabs of the global hotkeys, and the popups' own (Escape
        // while the pointer is on one), apart from each other.
        std::unique_ptr<KeyGrabber> hotkeyGrabber;
        std::unique_ptr<KeyGrabber> popupKeyGrabber;
        // Presses anywhere on the desktop, for the status panel; none where
        // they cannot be watched.
        std::unique_ptr<ButtonPressMonitor> buttonPresses;
        // The desktop's system tray coming and going; none where it cannot
        // be followed.
        std::unique_ptr<SystemTrayWatch> trayWatch;
        // Runs the speech program.
        std::unique_ptr<ProgramRunner> speechRunner;
        // Makes the datagram path of each talkback stream (called on the
        // stream's thread).
        std::function<TalkbackConnection*()> talkbackConnections;
        // What the voices are downloaded through.
        std::unique_ptr<QNetworkAccessManager> network;

        // The INI user defaults in the user's configuration folder, the
        // Secret Service (its jobs on `secretJobs`, which must outlive the
        // context), the XDG autostart entry, logind's wake signal with the
        // suspend-clock wake monitor behind it, the notification server's
        // and GNOME's do-not-disturb switches, and the rest as
        // `completeFromDesktop` fills it: a whole platform. Call it once the
        // application object exists.
        static Platform system(SecretJobThread& secretJobs);

        // Fills each piece that is still empty with the user's desktop's own
        // (`defaults`, `secretBackend`, `loginItem` and `wakeMonitor` stay as
        // they are; do-not-disturb stays off): the real tunnel library, the
        // user's standard sound places, Qt timers on the wall clock, the
        // updates as this build says, the default sound devices, this
        // process's update installation and this user's staging, the real
        // start of a program, the netlink path monitor, the desktop's window
        // layer and reduce-motion switch, the timerfd clock monitor, X11 key
        // grabs and (on X11) button presses and the tray's watch, the
        // spawned speech program, a UDP talkback socket and a network access
        // manager. Returns the names of the pieces it filled.
        QStringList completeFromDesktop();

        // The names of the pieces the context needs that are empty. Only
        // `doNotDisturbSources` (none: it counts as off), `replacedBuild`,
        // `buttonPresses` (none where presses cannot be watched) and
        // `trayWatch` may stay empty.
        QStringList missingPieces() const;
    };

    // Thrown by the constructor for a platform with a piece missing; its
    // text names the pieces.
    class IncompletePlatform : public std::invalid_argument {
    public:
        explicit IncompletePlatform(const QStringList& missing);
        const QStringList& missing() const { return m_missing; }

    private:
        QStringList m_missing;
    };

    // Throws `IncompletePlatform` when `platform` lacks a piece.
    explicit ApplicationContext(Platform platform, QObject* parent = nullptr);
    ~ApplicationContext() override;

    ApplicationContext(const ApplicationContext&) = delete;
    ApplicationContext& operator=(const ApplicationContext&) = delete;

    // Available from construction on.
    UserDefaults& defaults() { return *m_platform.defaults; }
    KeychainSecretStore& secrets() { return *m_secrets; }
    SystemWakeMonitor& wakeMonitor() { return *m_platform.wakeMonitor; }
    LoginItemService& loginItem() { return *m_platform.loginItem; }
    // Where the live video streams are decoded; outlives every player.
    DecodeThreads& decodeThreads() { return *m_decodeThreads; }
    // Makes the players of the popups' live video.
    std::function<std::unique_ptr<VideoPlayer>()> videoPlayers();
    // The services' clock and timers, whose clock the settings and the
    // popups read too.
    Timers& timers() { return *m_platform.timers; }

    // From `servicesReady` until shutdown.
    ConnectionRouter& router() { return *m_tunnel.router; }
    TunnelController& tunnel() { return *m_tunnel.controller; }
    TunnelStore& tunnelStore() { return *m_tunnel.store; }
    // What the tunnel pages of the settings and the wizard see of the route.
    RouterTunnelSetup& tunnelSetup() { return *m_tunnel.setup; }

    // Null until `servicesReady`, and again after shutdown.
    bool isReady() const { return m_ready; }
    // Whether a settings record existed before this run loaded the settings.
    bool hadSettingsRecord() const { return m_hadSettingsRecord; }
    SettingsStore* settings() const { return m_settings.store.get(); }
    EventLog* eventLog() const { return m_console.eventLog.get(); }
    ProtectSession* session() const { return m_console.session.get(); }
    CameraActionRunner* actions() const { return m_console.actions.get(); }
    EventRuleService* rules() const { return m_events.rules.get(); }
    ProtectEventService* consoleEvents() const { return m_events.consoleEvents.get(); }
    WebSocketClient* relay() const { return m_events.relay.get(); }
    // The sound side.
    TalkbackLog* talkbackLog() const { return m_sound.talkbackLog.get(); }
    SoundStore* sounds() const { return m_sound.sounds.get(); }
    MicrophoneCapture* microphone() const { return m_sound.microphone.get(); }
    TalkbackService* talkback() const { return m_sound.talkback.get(); }
    PreviewPlayer* preview() const { return m_sound.preview.get(); }
    // Null when the installed voice catalog cannot be read; the voice store
    // and speech announcements are then not made either.
    const PiperVoiceCatalog* voiceCatalog() const { return m_sound.voiceCatalog.get(); }
    PiperVoiceStore* voices() const { return m_sound.voices.get(); }
    SpeechAnnouncements* speech() const { return m_sound.speech.get(); }
    // Do-not-disturb as the popups and the status item see it.
    FocusService* focus() const { return m_popups.focus.get(); }
    // What every trigger and every manual popup goes through; its windows
    // are the popup view's, which registers with it.
    PopupCoordinator* popups() const { return m_popups.coordinator.get(); }
    // Owns what a person started from a popup (a button's request, a sound
    // import), so that it outlives the popup.
    PopupWorkService* popupWork() const { return m_popups.work.get(); }
    // The desktop side.
    DesktopWindow* desktop() const { return m_desktop.window.get(); }
    ReduceMotionSetting* reduceMotion() const { return m_desktop.reduceMotion.get(); }
    ClockChangeSource* clockChanges() const { return m_desktop.clockChanges.get(); }
    GlobalHotkeyManager* hotkeys() const { return m_desktop.hotkeys.get(); }
    // The popups' own key grabs (Escape while the pointer is on one), on a
    // display connection apart from the hotkeys' grabs.
    KeyGrabber* popupKeyGrabber() const { return m_desktop.popupKeyGrabber.get(); }
    // Presses anywhere on the desktop, for the status panel; null where they
    // cannot be watched.
    ButtonPressMonitor* buttonPresses() const { return m_desktop.buttonPresses.get(); }
    SystemTrayWatch* trayWatch() const { return m_desktop.trayWatch.get(); }
    UpdateService* updates() const { return m_updates.service.get(); }
    // Offers found updates and reports failures through the shell's dialogs.
    UpdatePrompter* updatePrompter() const { return m_updates.prompter.get(); }
    // What the status icon, its menu and panel show, with the shell's timers.
    StatusItemController* statusItem() const { return m_status.item.get(); }
    // What the status panel and the icon's tool tip show, and the panel's
    // mute buttons.
    StatusPanelController* statusPanel() const { return m_status.panel.get(); }
    // "Beenden" of the tray, the status panel and the settings window.
    QuitController* quitController() const { return m_status.quit.get(); }
    // Makes the set-up wizard's model, one for each time the wizard opens.
    OnboardingModelFactory* onboarding() const { return m_onboarding.factory.get(); }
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
    // Stage two, in dependency order: one area each.
    void buildServices();
    void makeSettings();
    void makeTunnel();
    void makeConsole();
    void makeSound();
    void makeEvents();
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
    // The secret store could be read again (a keyring unlocked after the
    // start).
    void secretsReadAgain();
    // Drops the event-log records of camera entries that are gone.
    void pruneEventLog();

    // The areas of stage two; members in construction order.
    struct Settings {
        std::unique_ptr<SettingsStore> store;
    };
    struct Tunnel {
        std::unique_ptr<TunnelStore> store;
        std::unique_ptr<TunnelBridgeQueue> bridge;
        std::unique_ptr<TunnelController> controller;
        std::unique_ptr<TunnelImporter> importer;
        std::unique_ptr<ConnectionRouter> router;
        std::unique_ptr<RouterTunnelSetup> setup;
        std::unique_ptr<NetworkPathMonitor> pathMonitor;
    };
    struct Console {
        std::unique_ptr<EventLog> eventLog;
        std::unique_ptr<ProtectSession> session;
        std::unique_ptr<CameraActionRunner> actions;
    };
    struct Sound {
        std::unique_ptr<TalkbackLog> talkbackLog;
        std::unique_ptr<SoundStore> sounds;
        std::unique_ptr<AudioInputBackend> audioInput;
        std::unique_ptr<MicrophoneCapture> microphone;
        std::unique_ptr<TalkbackService> talkback;
        std::unique_ptr<PreviewPlayer> preview;
        std::unique_ptr<PiperVoiceCatalog> voiceCatalog;
        std::unique_ptr<QNetworkAccessManager> network;
        std::unique_ptr<ProgramRunner> speechRunner;
        std::unique_ptr<PiperVoiceStore> voices;
        std::unique_ptr<SpeechAnnouncements> speech;
    };
    struct Events {
        std::unique_ptr<EventRuleService> rules;
        std::unique_ptr<ProtectEventService> consoleEvents;
        std::unique_ptr<WebSocketClient> relay;
    };
    struct Popups {
        std::unique_ptr<FocusService> focus;
        std::unique_ptr<PopupChime> chime;
        std::unique_ptr<PopupCoordinator> coordinator;
        std::unique_ptr<PopupWorkService> work;
    };
    struct Desktop {
        std::unique_ptr<DesktopWindow> window;
        std::unique_ptr<ReduceMotionSetting> reduceMotion;
        std::unique_ptr<ClockChangeSource> clockChanges;
        std::unique_ptr<KeyGrabber> hotkeyGrabber;
        std::unique_ptr<KeyGrabber> popupKeyGrabber;
        std::unique_ptr<GlobalHotkeyManager> hotkeys;
        std::unique_ptr<ButtonPressMonitor> buttonPresses;
        std::unique_ptr<SystemTrayWatch> trayWatch;
    };
    struct Updates {
        std::unique_ptr<UpdateService> service;
        std::unique_ptr<UpdatePrompter> prompter;
    };
    struct Status {
        std::unique_ptr<StatusItemController> item;
        std::unique_ptr<StatusPanelController> panel;
        std::unique_ptr<QuitController> quit;
    };
    struct Onboarding {
        std::unique_ptr<ConsoleOnboardingAccess> console;
        std::unique_ptr<RouterOnboardingRouting> routing;
        std::unique_ptr<StoreOnboardingSettings> settings;
        std::unique_ptr<OnboardingModelFactory> factory;
    };

    // Members in the order of the class comment; the context destroys them
    // in reverse. Stage one:
    std::unique_ptr<DecodeThreads> m_decodeThreads;
    // What the areas below did not take over.
    Platform m_platform;
    std::unique_ptr<KeychainSecretStore> m_secrets;
    // Stage two: empty until `buildServices`, and again after shutdown.
    Settings m_settings;
    Tunnel m_tunnel;
    Console m_console;
    Sound m_sound;
    Events m_events;
    Popups m_popups;
    Desktop m_desktop;
    Updates m_updates;
    Status m_status;
    Onboarding m_onboarding;

    bool m_relayRunning = false;
    bool m_ready = false;
    bool m_hadSettingsRecord = false;
    bool m_shutDown = false;
};
