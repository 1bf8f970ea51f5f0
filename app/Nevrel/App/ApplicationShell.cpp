/*
 * Puts the program's user interface on top of the services of an ApplicationContext and takes it
 * away again before those services go. The constructor runs `start` at once or on `servicesReady`;
 * `start` applies the appearance, then builds update dialogs, popups, settings window and tray, in
 * that order, because later pieces use earlier ones. The windows reach the services mostly through
 * small closures that hold raw pointers, which stay valid because `shutDown` destroys the windows
 * at `aboutToShutDown`, while the services still exist. The set-up wizard, the help window and the
 * news window are made when they are first needed. Where no tray is available, the status panel is
 * shown as a window in its place.
 */
#include "App/ApplicationShell.h"

#include "Services/Tunnel/Controller/TunnelController.h"
#include "Services/Tunnel/Router/ConnectionRouter.h"
#include "Services/Tunnel/Router/RouterTunnelSetup.h"
#include "Services/Tunnel/Store/TunnelStore.h"
#include "Views/Common/AccessibleWindows.h"
#include "Views/Common/DialogKeyboardReturn.h"
#include "Views/Kit/KitAccessibility.h"
#include "Views/Onboarding/OnboardingWindow.h"
#include "Views/Tunnel/OnboardingTunnelStep.h"
#include "Views/Tunnel/WireGuardFilePanel.h"

#include "App/ApplicationContext.h"
#include "Platform/DesktopWindow.h"
#include "Platform/ReduceMotionSetting.h"
#include "Platform/UserDefaults.h"
#include "Services/Console/ProtectSession.h"
#include "Services/Events/CameraActionRunner.h"
#include "Services/Events/EventLog.h"
#include "Services/Events/ProtectEventService.h"
#include "Services/Focus/FocusService.h"
#include "Services/Hotkeys/GlobalHotkeyManager.h"
#include "Services/Popup/PopupAspectRatio.h"
#include "Services/Popup/PopupCoordinator.h"
#include "Services/Popup/PopupWorkService.h"
#include "Services/Relay/WebSocketClient.h"
#include "Services/Secrets/KeychainSecretStore.h"
#include "Services/Settings/AppConfig.h"
#include "Services/Settings/SettingsStore.h"
#include "Services/Shell/QuitController.h"
#include "Services/Sound/PiperVoiceCatalog.h"
#include "Services/Sound/PiperVoiceStore.h"
#include "Services/Sound/SoundStore.h"
#include "Services/Talkback/TalkbackService.h"
#include "Services/Update/UpdatePrompter.h"
#include "Services/Update/UpdateService.h"
#include "Services/Update/WhatsNewService.h"
#include "Views/Common/ApplicationAppearance.h"
#include "Views/Common/SoundFilePicker.h"
#include "Views/Common/Theme.h"
#include "Views/Help/HelpWindow.h"
#include "Views/Help/WhatsNewWindow.h"
#include "Views/Popup/CameraSoundButton.h"
#include "Views/Popup/PopupController.h"
#include "Views/Popup/PopupEscapeKey.h"
#include "Views/Popup/PopupTalkControls.h"
#include "Views/Popup/WindowPositioner.h"
#include "Views/Settings/Controllers/ConnectionStatusFeed.h"
#include "Views/Settings/Controllers/LiveConsoleAccess.h"
#include "Views/Settings/SettingsPages.h"
#include "Views/Settings/SettingsWindowController.h"
#include "Views/Settings/Sound/LiveSoundVoices.h"
#include "Views/Settings/SystemClipboard.h"
#include "Views/Tray/StatusPanel.h"
#include "Views/Tray/TrayController.h"
#include "Views/Tray/TrayHost.h"
#include "Views/Tray/UnsavedChangesQuestion.h"
#include "Views/Tray/UpdateAlerts.h"

#include "AppCore/UuidText.h"

#include <QApplication>
#include <QClipboard>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QScreen>

#include <utility>

namespace {
Q_LOGGING_CATEGORY(lcShell, "nevrel.app")
} // namespace

// The context must outlive this object, which keeps a reference to it. Only construction from a
// context that is not ready yet defers `start`; the single-shot connection makes sure that it then
// runs once.
ApplicationShell::ApplicationShell(ApplicationContext& context, QObject* parent)
    : QObject(parent)
    , m_context(context)
{
    // Before the first window: screen readers see them as windows, and the
    // kit's controls and the scroll areas as the kit tells them.
    AccessibleWindows::install();
    KitAccessibility::install();
    if (context.isReady()) {
        start();
    } else {
        connect(&context, &ApplicationContext::servicesReady, this, &ApplicationShell::start, Qt::SingleShotConnection);
    }
    // Tray and popups go before the services they use.
    connect(&context, &ApplicationContext::aboutToShutDown, this, &ApplicationShell::shutDown);
}

ApplicationShell::~ApplicationShell()
{
    // Does nothing when `aboutToShutDown` came first. Otherwise the windows go here, while the
    // context can still be asked for its services.
    shutDown();
}

// Reads the build number that follows the replaced-build argument. With the arguments "nevrel",
// the flag and "412" the result is 412; a missing flag, a flag in last place, "12a", "0" and "-3"
// all give no value.
std::optional<qint64> ApplicationShell::replacedBuild(const QStringList& arguments)
{
    const qsizetype at = arguments.indexOf(QLatin1String(UpdateService::replacedBuildArgument));
    // `indexOf` gives -1 for a missing flag. For a flag at index 1 of two arguments, 1 + 1 >= 2
    // holds, so the read of `at + 1` below stays inside the list.
    if (at < 0 || at + 1 >= arguments.size()) {
        return std::nullopt;
    }
    bool ok = false;
    const qint64 build = arguments.at(at + 1).toLongLong(&ok);
    // `ok` is false for text that is not a number and for one too large for 64 bits. Zero and
    // negative numbers parse well but are refused here, so a caller that gets a value has a
    // positive one.
    if (!ok || build <= 0) {
        return std::nullopt;
    }
    return build;
}

// Needs the services, since the context's `settings()` is null before `servicesReady`. The
// settings window is made before the tray and the wizard can appear, because both can lead to
// `openSettings` or to pages that rely on it.
void ApplicationShell::start()
{
    // Without a window manager a dialog that goes leaves the keyboard to
    // nobody: it goes back to the window the person was in. The desktop is
    // there once the services are.
    m_keyboardReturn = new DialogKeyboardReturn(m_context.desktop(), this);
    SettingsStore& settings = *m_context.settings();
    // The appearance setting holds for every window, before any is built;
    // connected first, so the palette has changed before a window redraws.
    ApplicationAppearance::apply(settings.appearance());
    connect(&settings, &SettingsStore::appearanceChanged, this,
            [](AppearanceMode mode) { ApplicationAppearance::apply(mode); });
    settings.pruneMutes();
    settings.reconcileLaunchAtLogin();
    makeUpdates();
    m_unsavedChanges = std::make_unique<UnsavedChangesQuestion>(*m_context.quitController());
    makePopups();
    makeSettingsWindow();
    // All three conditions must hold: no console set up, no key waiting in a locked keyring and no
    // camera entries. A person who has a single camera entry but no console therefore does not get
    // the wizard at start.
    makeTray();
    // A console whose key only lies in a locked keyring is set up.
    if (!settings.isProtectConfigured() && !settings.isProtectKeyLocked() && settings.mappings().isEmpty()) {
        qCInfo(lcShell) << "Nothing is configured yet: the set-up wizard opens.";
        // Set before the wizard opens, so that its `closed` handler finds it and shows the panel
        // that is held back below while the wizard is up.
        m_panelAfterWizard = true;
        openOnboarding(OnboardingModel::Step::welcome);
    }
    m_tray->start();
    // `m_onboarding` is null when no wizard was opened. While its window is up the panel would
    // compete with it, so the panel then waits for the wizard to close.
    if (!(m_onboarding && m_onboarding->window())) {
        // The only window of the program on such a screen: it takes the
        // keyboard unless a window of another program has it.
        DesktopWindow* desktop = m_context.desktop();
        showPanelWithoutTray(desktop != nullptr && desktop->keyboardWithNobody());
    }
    showWhatsNewIfNeeded();
}

void ApplicationShell::makeUpdates()
{
    UpdateService& updates = *m_context.updates();
    // Connected before `quit`: slots of one signal run in the order of their connection, so
    // listeners hear `quittingForUpdate` before the application is told to quit.
    connect(&updates, &UpdateService::quitRequested, this, &ApplicationShell::quittingForUpdate);
    connect(&updates, &UpdateService::quitRequested, qApp, &QCoreApplication::quit);
    m_updateAlerts = std::make_unique<UpdateAlerts>();
    // The prompter gets a plain pointer to dialogs that this object owns. `shutDown` takes the
    // pointer back before it destroys them.
    m_context.updatePrompter()->setDialogs(m_updateAlerts.get());
}

// Gathers what a popup window works with and hands it to the controller. `m_popupEscape` is lent
// as a plain pointer, so it has to outlive `m_popups`; `shutDown` resets the two in that order.
void ApplicationShell::makePopups()
{
    PopupWindow::Services services;
    services.router = &m_context.router();
    services.tunnel = &m_context.tunnel();
    services.work = m_context.popupWork();
    services.desktop = m_context.desktop();
    m_popupEscape = std::make_unique<PopupEscapeKey>(m_context.popupKeyGrabber());
    services.escapeKey = m_popupEscape.get();
    services.playerFactory = m_context.videoPlayers();
    services.timers = &m_context.timers();
    wireTalk(services);
    ReduceMotionSetting* motion = m_context.reduceMotion();
    m_popups =
        std::make_unique<PopupController>(PopupController::Environment{*m_context.popups(),
                                                                       *m_context.settings(),
                                                                       std::move(services),
                                                                       {},
                                                                       [this](const QUuid& entryId) {
                                                                           // The settings window is built after the popups, so
                                                                           // it is looked up when the callback runs instead of
                                                                           // being captured here. Before it exists, or after it
                                                                           // is gone, the request is dropped.
                                                                           if (m_settingsWindow) {
                                                                               m_settingsWindow->presentCamera(entryId);
                                                                           }
                                                                       },
                                                                       [motion] { return motion->isOn(); }});
}

// Builds the helpers first, because the pages get references to them: console access, the two
// status feeds, the clipboard and the sound voices. They must stay until the window is gone, which
// is why `shutDown` resets the window ahead of them.
void ApplicationShell::makeSettingsWindow()
{
    m_consoleAccess = std::make_unique<LiveConsoleAccess>(*m_context.session(), m_context.router());
    m_relayFeed = std::make_unique<ConnectionStatusFeed>();
    m_relayFeed->follow(*m_context.relay());
    m_eventsFeed = std::make_unique<ConnectionStatusFeed>();
    m_eventsFeed->follow(*m_context.consoleEvents());
    m_clipboard = std::make_unique<SystemClipboard>(*QGuiApplication::clipboard());
    WebSocketClient* relay = m_context.relay();
    FocusService* focus = m_context.focus();
    GeneralTabModel::Actions actions;
    // Translates the settings page's own step type into the wizard's, so that the page does not
    // depend on the wizard.
    actions.openWizard = [this](GeneralTabModel::WizardStep step) {
        switch (step) {
        case GeneralTabModel::WizardStep::welcome:
            openOnboarding(OnboardingModel::Step::welcome);
            break;
        case GeneralTabModel::WizardStep::console:
            openOnboarding(OnboardingModel::Step::console);
            break;
        case GeneralTabModel::WizardStep::key:
            openOnboarding(OnboardingModel::Step::key);
            break;
        }
    };
    actions.openHelp = [this] { openHelp(); };
    actions.focusState = [focus] { return static_cast<int>(focus->state()); };
    actions.reconnectRelay = [relay] { relay->reconnectNow(); };
    KeychainSecretStore* secrets = &m_context.secrets();
    actions.unlockKeyring = [secrets] { secrets->requestUnlock(); };
    ReduceMotionSetting* motion = m_context.reduceMotion();
    // `cameraPageServices` copies the pointer in `m_clipboard` when the cameras page is built, and
    // `soundPage` fills `m_soundVoices` as a side effect of this call. The camera environment is
    // passed as a function, because it needs `m_settingsWindow`, which is assigned only once this
    // statement is done.
    m_settingsWindow = std::make_unique<SettingsWindowController>(SettingsPages::factory(
        GeneralTabModel::Environment{*m_context.settings(), m_context.secrets(), m_context.defaults(),
                                     m_context.loginItem(), *m_consoleAccess, *m_relayFeed, *m_eventsFeed, *m_clipboard,
                                     std::move(actions)},
        m_menus, nullptr, camerasEnvironment(), soundPage(), TunnelSettingsView::services(m_context.tunnelSetup()),
        [motion] { return motion != nullptr && motion->isOn(); }));
    // As "Beenden" of the status panel.
    QuitController* quit = m_context.quitController();
    connect(m_settingsWindow.get(), &SettingsWindowController::quitRequested, quit, &QuitController::requestQuit);
}

// Fills in the parts of the popup services that concern sound: the talk controls, the sound button
// and the playing of an announcement. The closures read the sound store when they are called, so a
// popup sees the announcements as they are at that moment.
void ApplicationShell::wireTalk(PopupWindow::Services& services)
{
    TalkbackService* talkback = m_context.talkback();
    SoundStore* sounds = m_context.sounds();
    PopupWorkService* work = m_context.popupWork();
    services.makeTalkControls = [talkback, sounds,
                                 work](const PopupTalkContent& content) -> std::unique_ptr<PopupTalkSlot> {
        PopupTalkControls::Library library;
        library.announcements = [sounds] { return sounds->settings().announcements; };
        library.chooseMP3 = [] { return SoundFilePicker::chooseMP3(); };
        library.addFile = [sounds](const QString& path) { return sounds->addFile(path); };
        library.followImport = [work](const QUuid& entryId, const QString& fileName, QFuture<SoundImportResult> import,
                                      std::function<bool(const SoundImportResult&)> shown) {
            // The future is moved to the work service, which outlives the popup. An import that is
            // still running when the popup closes is thus followed to its end.
            work->followImport(entryId, fileName, std::move(import), std::move(shown));
        };
        return std::make_unique<PopupTalkControls>(content, *talkback, std::move(library));
    };
    services.makeSoundButton = [](const PopupSoundContent& content) { return new CameraSoundButton(content); };
    services.playAnnouncement = [talkback, sounds](const QUuid& soundId,
                                                   const QUuid& entryId) -> std::optional<PlayStart> {
        // Looked up by id at the time of playing, since the sound may have been removed after the
        // button was made. No value tells the caller that the sound is gone; otherwise the result
        // is what the talkback service answered.
        const std::optional<Announcement> announcement = sounds->settings().announcement(soundId);
        if (!announcement)
            return std::nullopt;
        return talkback->play(*announcement, entryId);
    };
}

std::optional<SoundTabModel::Services> ApplicationShell::soundPage()
{
    // The context makes neither the voice store nor the speech side when the voice catalog cannot
    // be read. The page then gets no services at all, instead of references to missing objects.
    if (!m_context.voices() || !m_context.speech() || !m_context.voiceCatalog()) {
        return std::nullopt;
    }
    m_soundVoices = std::make_unique<LiveSoundVoices>(*m_context.voices(), *m_context.speech());
    return SoundTabModel::Services{*m_context.sounds(), *m_context.preview(), *m_soundVoices, *m_context.microphone(),
                                   *m_context.voiceCatalog()};
}

// Returns a maker, not the environment itself, because `navigation()` belongs to the window that
// is still under construction when this method is called.
std::function<CamerasTab::Environment()> ApplicationShell::camerasEnvironment()
{
    // Called when the page is built, after the window controller exists.
    return [this] {
        ProtectSession* session = m_context.session();
        const CamerasTabModel::CameraSource cameras{
            [session] { return session->cameras(); }, [session] { return session->lastError(); },
            [session] { session->refreshCameras(); },
            [session](QObject* context, std::function<void()> changed) {
                // The page passes itself in as `context`, so Qt drops both connections when that
                // object is destroyed. A new list and a new error share one callback, which must
                // read both values again.
                connect(session, &ProtectSession::camerasChanged, context, changed);
                connect(session, &ProtectSession::lastErrorChanged, context, changed);
            }};
        return CamerasTab::Environment{
            {*m_context.settings(), m_settingsWindow->navigation(), cameras, [] { return Date::now(); },
             [this](CamerasTabModel::WizardStart start) {
                 // Any start other than `cameras` opens the wizard at its welcome step.
                 openOnboarding(start == CamerasTabModel::WizardStart::cameras ? OnboardingModel::Step::cameras
                                                                               : OnboardingModel::Step::welcome);
             }},
            cameraPageServices()};
    };
}

// Bundles what a camera's page may do into closures, so that the page needs no access to the
// context. `m_clipboard` must exist already, as its pointer is copied here. The settings, event
// log, session and popups are read at each call, so the page gets current values.
CameraPageServices ApplicationShell::cameraPageServices()
{
    SettingsStore* settings = m_context.settings();
    EventLog* events = m_context.eventLog();
    CameraActionRunner* runner = m_context.actions();
    PopupCoordinator* popups = m_context.popups();
    SystemClipboard* clipboard = m_clipboard.get();
    UserDefaults* defaults = &m_context.defaults();
    CameraPageServices services;
    services.showManualPopup = [popups](const WebhookMapping& entry) {
        popups->showManualPopup(entry, QStringLiteral("Test"));
    };
    services.showCropSelection = [popups](const WebhookMapping& entry) { popups->showCropSelection(entry); };
    services.removeCrop = [settings](const QUuid& entryId) { settings->removeCrop(entryId); };
    services.copyText = [clipboard](const QString& text) { clipboard->copy(text, false); };
    ProtectSession* session = m_context.session();
    services.snapshot = [session](const QString& cameraId, QObject* context,
                                  std::function<void(std::optional<QImage>)> done) {
        session->snapshot(cameraId, 60, context, std::move(done));
    };
    services.aspectRatio = [session](const WebhookMapping& entry) {
        return PopupAspectRatio::of(entry, session->aspectRatios());
    };
    services.followEvents = [events](QObject* context, std::function<void()> changed) {
        QObject::connect(events, &EventLog::historyChanged, context, [changed = std::move(changed)] { changed(); });
    };
    services.lastTriggered = [events](const QUuid& entryId) {
        // The history is asked with the text form of the id, so the id has to go through the same
        // `UuidText` formatting as the records it is compared with.
        return events->history().lastTriggered(UuidText::format(entryId));
    };
    services.visibleScreenSize = [settings] {
        const QScreen* screen = WindowPositioner::targetScreen(settings->screenTarget());
        // Without a target screen a size of 1280 by 800 stands in, so the caller has a usable area
        // in any case. With a screen it is the available area: 1920 by 1080 with a reported bar of
        // 40 pixels gives 1920 by 1040.
        const QSize size = screen ? screen->availableGeometry().size() : QSize(1280, 800);
        return Size{static_cast<double>(size.width()), static_cast<double>(size.height())};
    };
    services.edgeMargin = [settings] { return settings->edgeMargin(); };
    // A guarded pointer, unlike the plain ones above: it turns null when the manager is destroyed.
    // The closures below then do nothing or return an empty text.
    const QPointer<GlobalHotkeyManager> hotkeys(m_context.hotkeys());
    // True suspends the hotkeys and false brings them back, so a page that starts a recording must
    // also report its end, or the hotkeys stay off.
    services.hotkeyRecording = [hotkeys](bool recording) {
        if (hotkeys) {
            hotkeys->setSuspended(recording);
        }
    };
    // Sequences wait for their second key in the background only where
    // grabbed keys reach us then; elsewhere the row says why.
    services.hotkeyAccess = [] { return DesktopWindow::keysReachUsInBackground(); };
    services.hotkeyProblem = [hotkeys](const QUuid& entryId) {
        return hotkeys ? hotkeys->conflictMessage(entryId) : QString();
    };
    services.followHotkeyProblems = [hotkeys](QObject* context, std::function<void()> changed) {
        if (hotkeys) {
            QObject::connect(hotkeys, &GlobalHotkeyManager::takenChanged, context, std::move(changed));
        }
    };
    services.sounds = m_context.sounds();
    services.installationId = [settings] { return settings->installationId(); };
    services.webhookHost = [defaults] { return AppConfig::webhookHost(*defaults); };
    services.relayConfigured = [defaults] { return AppConfig::relayConfigured(*defaults); };
    ReduceMotionSetting* motion = m_context.reduceMotion();
    services.reduceMotion = [motion] { return motion != nullptr && motion->isOn(); };
    // The editors' test runs through the same runner as the popup buttons;
    // the runner outlives the settings window, so a test is never cut off.
    services.testWebhook = [runner](const CameraAction& action,
                                    std::function<void(const CameraActionRunner::Result&)> done) {
        // The runner is passed as its own context, so the answer is not bound to the life of the
        // editor. Whatever `done` captures must bear a call after the editor has closed.
        runner->trigger(action, runner, std::move(done));
    };
    return services;
}

// Builds the tray controller but does not show anything; `start` does that with `m_tray->start()`
// after the wizard decision.
void ApplicationShell::makeTray()
{
    ApplicationContext& context = m_context;
    ShellActions actions;
    // `context` is a reference, so capturing it by reference binds the closure to the context
    // object itself. It stays usable after this function has returned.
    actions.openCamera = [&context](const QUuid& entryId) { context.openCamera(entryId); };
    actions.openOnboarding = [this] { openOnboarding(OnboardingModel::Step::welcome); };
    actions.openSettings = [this] { openSettings(); };
    actions.openHelp = [this] { openHelp(); };
    QuitController* quit = context.quitController();
    actions.quit = [quit] { quit->requestQuit(); };
    TrayEnvironment environment{*context.settings(), *context.updatePrompter(), std::move(actions)};
    environment.status = context.statusItem();
    environment.panel = context.statusPanel();
    environment.buttonPresses = context.buttonPresses();
    environment.desktop = context.desktop();
    SystemTrayWatch* trayWatch = context.trayWatch();
    // Passed as a question rather than as an answer, because a system tray can come and go while
    // the program runs.
    environment.trayHost = [trayWatch] { return TrayHost::isAvailable(trayWatch); };
    environment.trayWatch = trayWatch;
    m_tray = std::make_unique<TrayController>(std::move(environment));
}

// The order matters: both `fresh` and the pending news depend on the version stored by the
// previous run, so they are worked out before the current version overwrites it. On a first start
// the key is missing and no settings existed, so nothing is shown; settings without the key still
// count as an existing installation.
void ApplicationShell::showWhatsNewIfNeeded()
{
    const QString version = AppConfig::shortVersion();
    UserDefaults& defaults = m_context.defaults();
    // A fresh installation (no settings before this run) has nothing new.
    const bool fresh = !m_context.hadSettingsRecord() && !defaults.contains(WhatsNewService::lastLaunchedVersionKey);
    const std::optional<WhatsNewInfo> info =
        fresh ? std::nullopt : WhatsNewService::pendingUpdateInfo(version, defaults);
    // Stored whether or not there is anything to show: offered once.
    defaults.setData(WhatsNewService::lastLaunchedVersionKey, version.toUtf8());
    if (!info) {
        return;
    }
    m_whatsNewWindow = std::make_unique<WhatsNewWindow>(*info, Theme::systemIsDark());
    m_keyboardReturn->watch(m_whatsNewWindow.get());
    m_whatsNewWindow->present();
}

void ApplicationShell::showStatusPanel()
{
    // The tray controller exists from `start` until `shutDown`. A request outside that time is
    // logged and dropped, not kept for later.
    if (!m_tray) {
        qCInfo(lcShell) << "Another start asked for the status panel before the services were ready.";
        return;
    }
    m_tray->showPanel();
}

// Shows the panel where no tray icon can open it. `takeKeyboard` says whether the panel may take
// the keyboard from whatever has it.
void ApplicationShell::showPanelWithoutTray(bool takeKeyboard)
{
    if (m_shutDown || !m_tray || m_tray->hasTrayHost()) {
        return;
    }
    // `togglePanel` would hide a panel that is already open, so a visible one is left alone.
    if (m_tray->panel() && m_tray->panel()->isVisible()) {
        return;
    }
    m_tray->togglePanel(takeKeyboard);
}

// The window is made once and then reused. Its facts and its light or dark look date from the
// first opening; later calls just present it again.
void ApplicationShell::openHelp()
{
    if (!m_helpWindow) {
        HelpView::Environment environment = HelpWindow::installedEnvironment(
            AppConfig::shortVersion(), UpdateConfiguration::ofThisBuild().manifestUrl, Theme::systemIsDark());
        environment.facts = helpFacts();
        m_helpWindow = std::make_unique<HelpWindow>(std::move(environment));
        m_keyboardReturn->watch(m_helpWindow.get());
    }
    m_helpWindow->present();
}

// Works out which parts of the help apply to this installation. Without the voice services, both
// speech facts are false.
HelpFacts ApplicationShell::helpFacts() const
{
    HelpFacts facts;
    facts.relay = AppConfig::relayConfigured(m_context.defaults());
    const PiperVoiceStore* voices = m_context.voices();
    const PiperVoiceCatalog* catalog = m_context.voiceCatalog();
    if (voices != nullptr) {
        const QFileInfo program(voices->installation().executable);
        facts.speechProgram = program.isFile() && program.isExecutable();
    } else {
        facts.speechProgram = false;
    }
    facts.voices = false;
    if (voices != nullptr && catalog != nullptr) {
        for (const PiperVoice& voice : catalog->menuOrder()) {
            // One voice is enough, whether it is downloaded already or can be installed. With
            // three voices of which only the second is downloaded, the result turns true at the
            // second and stays true.
            facts.voices = facts.voices || voices->downloadedIds().contains(voice.id) || catalog->isInstallable(voice);
        }
    }
    return facts;
}

// Valid between `makeSettingsWindow` and `shutDown`, as the window is used without a check.
void ApplicationShell::openSettings()
{
    m_settingsWindow->present();
}

// Keeps one wizard object for the whole run and presents it at the wanted step on each call.
void ApplicationShell::openOnboarding(OnboardingModel::Step start)
{
    if (!m_onboarding) {
        TunnelSetup* tunnel = &m_context.tunnelSetup();
        MenuRunner* menus = &m_menus;
        m_onboarding = std::make_unique<OnboardingWindow>(
            *m_context.onboarding(), [tunnel, menus](std::function<void()> finish, QWidget* parent) -> QWidget* {
                return new OnboardingTunnelStep(*tunnel, WireGuardFilePanel::sources(), *menus, finish, finish, parent);
            });
        // Finished or closed, the first start's wizard leaves the panel on a
        // screen without a tray; one opened later goes back to where it was
        // opened from.
        connect(m_onboarding.get(), &OnboardingWindow::closed, this, [this] {
            // Reads and clears the flag in one step, so the panel follows the first closing alone.
            // During shutdown `m_shutDown` is set already, and `showPanelWithoutTray` returns
            // without showing anything.
            if (std::exchange(m_panelAfterWizard, false)) {
                showPanelWithoutTray(true);
            }
        });
    }
    m_onboarding->present(start);
}

// Takes the windows down, users before what they use. It is reached from `aboutToShutDown` and
// from the destructor, and the flag lets the second call return at once.
void ApplicationShell::shutDown()
{
    if (m_shutDown) {
        return;
    }
    // Set before anything is destroyed, so that a callback set off by a closing window finds the
    // shutdown under way.
    m_shutDown = true;
    if (m_tray) {
        m_tray->stop();
    }
    // Null when the services were never built, for instance when the program ends while the
    // keyring has not answered yet. The popups are dismissed while their controller still exists
    // to close the windows.
    if (PopupCoordinator* popups = m_context.popups()) {
        popups->dismiss(false);
    }
    m_onboarding.reset();
    m_whatsNewWindow.reset();
    m_helpWindow.reset();
    m_unsavedChanges.reset();
    m_tray.reset();
    // Goes before the five helpers below, because its pages hold references to them.
    m_settingsWindow.reset();
    m_soundVoices.reset();
    m_clipboard.reset();
    m_eventsFeed.reset();
    m_relayFeed.reset();
    m_consoleAccess.reset();
    m_popups.reset();
    m_popupEscape.reset();
    // The prompter belongs to the context and lives on for a while, so it must let go of the
    // dialogs before they are destroyed.
    if (m_context.updatePrompter()) {
        m_context.updatePrompter()->setDialogs(nullptr);
    }
    m_updateAlerts.reset();
}
