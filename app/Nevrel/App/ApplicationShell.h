#pragma once

#include "Models/TriggerEvent.h"
#include "Services/Onboarding/OnboardingModel.h"
#include "Views/Help/HelpContent.h"
#include "Views/Kit/NativeMenuRunner.h"
#include "Views/Popup/PopupWindow.h"
#include "Views/Settings/Cameras/CamerasTab.h"
#include "Views/Settings/Sound/SoundTabModel.h"

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QUuid>

#include <memory>
#include <optional>

class ApplicationContext;
class ConnectionStatusFeed;
class DialogKeyboardReturn;
class LiveConsoleAccess;
class SettingsWindowController;
class SystemClipboard;
class HelpWindow;
class PopupController;
class PopupEscapeKey;
class TrayController;
class UnsavedChangesQuestion;
class UpdateAlerts;
class WhatsNewWindow;
class OnboardingWindow;
class SoundVoices;

// The windows of the application: once the context's services are ready it
// builds the tray, the update prompts, the settings window and the popup
// windows, which carry out the context's popup coordinator's orders, and
// shows what's new after a version change. It builds no service: what the
// windows work with comes from the context. Torn down before the context's
// services.
//
// Long by nature: it is the one place that builds every window and hands
// each the services it shows.
class ApplicationShell : public QObject {
    Q_OBJECT
public:
    explicit ApplicationShell(ApplicationContext& context, QObject* parent = nullptr);
    ~ApplicationShell() override;

    // A later start asked for this copy: opens the status panel.
    void showStatusPanel();

    // The build number after "--replaced-build", if any.
    static std::optional<qint64> replacedBuild(const QStringList& arguments);

    TrayController* tray() const { return m_tray.get(); }
    PopupController* popups() const { return m_popups.get(); }

signals:
    // An installed update is about to end this copy for the new build,
    // which is already starting: the single-instance socket goes first.
    void quittingForUpdate();

private:
    void start();
    void shutDown();
    // One area each.
    void makeUpdates();
    void makeTray();
    void makePopups();
    void makeSettingsWindow();
    // The talk controls, camera-sound button and announcements of popups.
    void wireTalk(PopupWindow::Services& services);
    // The services of the settings window's "Ton" page; none without a
    // voice catalog.
    std::optional<SoundTabModel::Services> soundPage();
    // What the "Kameras" page works with; built when the page is.
    std::function<CamerasTab::Environment()> camerasEnvironment();
    CameraPageServices cameraPageServices();
    void showWhatsNewIfNeeded();

    void openHelp();
    // What the help describes of this installation.
    HelpFacts helpFacts() const;
    void openSettings();
    // Opens the wizard at `start`; an open wizard only comes to the front.
    void openOnboarding(OnboardingModel::Step start);
    // Without a tray nothing else shows that the application runs. With
    // `takeKeyboard` (after the wizard the person used, or at the start
    // when no other window has the keyboard) it takes the keyboard.
    void showPanelWithoutTray(bool takeKeyboard);

    ApplicationContext& m_context;
    // Every menu a window drops from a control opens through it; it
    // outlives the windows.
    NativeMenuRunner m_menus;
    std::unique_ptr<UpdateAlerts> m_updateAlerts;
    // Asked at "Beenden" when the keyring has not taken every change.
    std::unique_ptr<UnsavedChangesQuestion> m_unsavedChanges;
    // Outlives the popups, which let go of it when they close.
    std::unique_ptr<PopupEscapeKey> m_popupEscape;
    std::unique_ptr<PopupController> m_popups;
    std::unique_ptr<LiveConsoleAccess> m_consoleAccess;
    std::unique_ptr<ConnectionStatusFeed> m_relayFeed;
    std::unique_ptr<ConnectionStatusFeed> m_eventsFeed;
    std::unique_ptr<SystemClipboard> m_clipboard;
    std::unique_ptr<SoundVoices> m_soundVoices;
    std::unique_ptr<SettingsWindowController> m_settingsWindow;
    std::unique_ptr<TrayController> m_tray;
    // Gives the keyboard back when a dialog, the help or what's new goes;
    // a child of the shell, made at the start.
    DialogKeyboardReturn* m_keyboardReturn = nullptr;
    std::unique_ptr<HelpWindow> m_helpWindow;
    std::unique_ptr<WhatsNewWindow> m_whatsNewWindow;
    // The first-run wizard, made when first opened.
    std::unique_ptr<OnboardingWindow> m_onboarding;
    // The wizard of a first start is open: its end shows the panel on a
    // desktop without a tray, since nothing else on the screen is ours.
    bool m_panelAfterWizard = false;
    bool m_shutDown = false;
};
