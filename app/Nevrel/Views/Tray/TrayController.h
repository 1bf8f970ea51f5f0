#pragma once

#include "AppCore/Date.h"
#include "Models/ConnectionStatus.h"
#include "Models/WebhookMapping.h"
#include "Platform/Timers.h"
#include "Services/Shell/StatusItemController.h"
#include "Services/Shell/StatusSummary.h"

#include <QImage>
#include <QObject>
#include <QRect>
#include <QUuid>

#include <functional>
#include <memory>

class ConnectionRouter;
class DesktopWindow;
class EventLog;
class ProtectEventService;
class ProtectSession;
class QSystemTrayIcon;
class SettingsStore;
class StatusMenu;
class StatusPanel;
class UpdatePrompter;
class UpdateService;
class WebSocketClient;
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

// The services the tray follows.
struct TrayEnvironment {
    SettingsStore& settings;
    EventLog& events;
    WebSocketClient& relay;
    ProtectEventService& protectEvents;
    ProtectSession& session;
    ConnectionRouter& router;
    UpdateService& updates;
    UpdatePrompter& prompter;
    std::function<Date()> now = [] { return Date::now(); };
    ShellActions actions;
    // The timers' scheduler. Required; must outlive the tray.
    Timers* scheduler = nullptr;
    // What the icon, the menu and the panel show. Required; must outlive
    // the tray.
    StatusItemController* status = nullptr;
    // Presses anywhere on the desktop, which close the panel; none: only
    // Escape and the loss of focus do. Must outlive the tray.
    ButtonPressMonitor* buttonPresses = nullptr;
    // Tells whether a compositor runs (rounded or square panel). Required;
    // must outlive the tray.
    DesktopWindow* desktop = nullptr;
    // Whether the desktop shows tray icons; asked once at start. None: it
    // does.
    std::function<bool()> trayHost = {};
};

// The status item: its icon (connection colour and "Zzz" badge), its menu
// (right click) and its panel (left click). The decisions, the shell's
// timers and what feeds them live in StatusItemController, which the
// application runs with or without a tray; this class draws what it and
// the services hold, again at each of their changes, and forwards the
// clicks.
class TrayController : public QObject {
    Q_OBJECT
public:
    explicit TrayController(TrayEnvironment environment, QObject* parent = nullptr);
    ~TrayController() override;

    // Shows the icon and redraws from now on.
    void start();
    void stop();

    const StatusSummary& summary() const;
    // Whether the desktop showed a tray for the icon at start; without one
    // the panel carries the menu's cameras and set-up entry.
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
    void updateStatusMenu();
    void updateToolTip();
    void updateIcon();
    void refreshPanel();
    void openPanel(bool takeFocus);
    void closePanel();
    void armPanelClock();
    void makePanel();
    bool panelIsDark() const;
    bool compositorActive();

    TrayEnvironment m_env;
    Timers& m_scheduler;
    StatusItemController& m_status;
    std::unique_ptr<StatusMenu> m_menu;
    QSystemTrayIcon* m_tray;
    std::unique_ptr<StatusPanel> m_panel;
    QImage m_iconImage;
    Timers::TimerId m_panelClock = 0;
    QRect m_panelAnchor;
    Date m_panelLastClose = Date::distantPast();
    Date m_panelNow;
    bool m_started = false;
    bool m_hasTrayHost = true;
};
