#pragma once

#include "Services/Shell/StatusItemController.h"
#include "Services/Shell/StatusSummary.h"

#include <QImage>
#include <QObject>
#include <QRect>
#include <QUuid>

#include <functional>
#include <memory>

class DesktopWindow;
class QSystemTrayIcon;
class SettingsStore;
class StatusMenu;
class StatusPanel;
class StatusPanelController;
class SystemTrayWatch;
class UpdatePrompter;
class ButtonPressMonitor;

// What the tray hands back to the application: opening windows and
// popups, and quitting.
struct ShellActions {
    std::function<void(const QUuid& entryId)> openCamera; // a manual popup ("Hotkey")
    std::function<void()> openOnboarding;
    std::function<void()> openSettings;
    std::function<void()> openHelp;
    std::function<void()> quit;
};

// What the tray draws from and forwards to.
struct TrayEnvironment {
    // Where the panel goes without a tray icon, and its colours.
    SettingsStore& settings;
    // The menu's update entries and the installation they start.
    UpdatePrompter& prompter;
    ShellActions actions;
    // What the icon and the menu show. Required; must outlive the tray.
    StatusItemController* status = nullptr;
    // What the panel and the tool tip show, and what the panel's mute
    // buttons change. Required; must outlive the tray.
    StatusPanelController* panel = nullptr;
    // Presses anywhere on the desktop, which close the panel; none: only
    // Escape and the loss of focus do. Must outlive the tray.
    ButtonPressMonitor* buttonPresses = nullptr;
    // Tells whether a compositor runs (rounded or square panel). Required;
    // must outlive the tray.
    DesktopWindow* desktop = nullptr;
    // Whether the desktop shows tray icons; asked at start and whenever
    // `trayWatch` tells of a change. None: it does.
    std::function<bool()> trayHost = {};
    // Tells when the desktop's tray comes or goes; none: `trayHost` is asked
    // at start only. Must outlive the tray.
    SystemTrayWatch* trayWatch = nullptr;
};

// The status item: its icon (connection colour and "Zzz" badge), its menu
// (right click) and its panel (left click). The decisions, the shell's
// timers and what feeds them live in StatusItemController (icon and menu)
// and StatusPanelController (panel and tool tip), which the application
// runs with or without a tray; this class draws what they hold, again at
// each of their changes, and forwards the clicks.
class TrayController : public QObject {
    Q_OBJECT
public:
    explicit TrayController(TrayEnvironment environment, QObject* parent = nullptr);
    ~TrayController() override;

    // Shows the icon and redraws from now on.
    void start();
    void stop();

    const StatusSummary& summary() const;
    // Whether the desktop shows a tray for the icon now; without one the
    // panel carries the menu's cameras, its set-up entry and how to open it
    // again.
    bool hasTrayHost() const { return m_hasTrayHost; }
    StatusItemController& status() { return m_status; }
    StatusMenu& menu() { return *m_menu; }
    StatusPanel* panel() const { return m_panel.get(); }
    QSystemTrayIcon& trayIcon() { return *m_tray; }
    // The icon as last drawn (null when the glyph is missing).
    const QImage& iconImage() const { return m_iconImage; }

    // The tray's left click: closes an open panel, or checks for updates and
    // opens it (not within 0.3 s of its last close). Without `takeFocus` the
    // keyboard stays where it is (a panel nobody asked for).
    void togglePanel(bool takeFocus = true);
    // Opens the panel unless it is open, also right after it closed: another
    // start of the program asks for it, not the click that closed it. With
    // `takeFocus` an open panel takes the keyboard too.
    void showPanel(bool takeFocus = true);
    // A click on the tray icon: the right button, or the left one with Ctrl
    // held, opens the menu; the left one toggles the panel.
    void iconClicked(bool contextClick, bool controlHeld);
    // The panel's content changed size: placed again at its anchor.
    void placePanel();

    static constexpr int iconSide = 44;

private:
    // Asks whether there is a tray again, after the tray came or went.
    void followTrayHost();
    void updateToolTip();
    void updateIcon();
    void refreshPanel();
    void openPanel(bool takeFocus);
    void closePanel();
    void makePanel();
    bool panelIsDark() const;
    bool compositorActive();

    TrayEnvironment m_env;
    StatusItemController& m_status;
    StatusPanelController& m_panelModel;
    std::unique_ptr<StatusMenu> m_menu;
    QSystemTrayIcon* m_tray;
    std::unique_ptr<StatusPanel> m_panel;
    QImage m_iconImage;
    QRect m_panelAnchor;
    bool m_started = false;
    bool m_hasTrayHost = true;
};
