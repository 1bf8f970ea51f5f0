#pragma once

#include "AppCore/Date.h"
#include "Models/ConnectionStatus.h"
#include "Services/Shell/StatusSummary.h"
#include "Services/Update/UpdateMenuEntries.h"

#include <QObject>
#include <QUuid>

#include <functional>
#include <memory>

class ConnectionRouter;
class EventLog;
class ProtectEventService;
class ProtectSession;
class QAction;
class QMenu;
class QSystemTrayIcon;
class QTimer;
class SettingsStore;
class StatusPanel;
class SystemWakeMonitor;
class ClockChangeMonitor;
class UpdatePrompter;
class UpdateService;
class WebSocketClient;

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
    SystemWakeMonitor& wake;
    std::function<bool()> relayRunning;
    std::function<bool()> focusActive; // do-not-disturb is on
    std::function<void(bool open)> eventsSocketChanged;
    std::function<Date()> now = [] { return Date::now(); };
    ShellActions actions;
};

// The status item: its icon (connection colour and "Zzz" badge), its menu
// (right click) and its panel (left click), kept up to date by following the
// services, plus the shell's timers: update checks every 30 minutes, the
// do-not-disturb refresh every minute, the next mute end, wake and clock
// changes.
class TrayController : public QObject {
    Q_OBJECT
public:
    explicit TrayController(TrayEnvironment environment, QObject* parent = nullptr);
    ~TrayController() override;

    // Shows the icon and starts the observers and timers.
    void start();
    void stop();

    const StatusSummary& summary() const { return m_summary; }
    bool showsSuppressedBadge() const;
    QMenu& menu() { return *m_menu; }
    StatusPanel* panel() const { return m_panel.get(); }
    QSystemTrayIcon& trayIcon() { return *m_tray; }
    // Whether a mute-expiry timer is pending and when it fires (seconds).
    std::optional<double> pendingMuteExpiry() const;

    // The tray's left click: closes an open panel, or checks for updates and
    // opens it (not within 0.3 s of its last close).
    void togglePanel();
    // Refreshes the entries worked out when the menu opens.
    void prepareMenu();

    static constexpr int updateCheckSeconds = 1800;
    static constexpr int focusRefreshSeconds = 60;
    static constexpr int afterWakeCheckSeconds = 20;

private:
    void updateStatusMenu();
    void updateIcon();
    void updateMuteMenuItem();
    void updateCamerasMenu();
    void applyUpdateEntries(const UpdateMenuEntries& entries);
    void scheduleMuteExpiryRefresh();
    void onWakeOrClockChange();
    void refreshPanel();
    void closePanel();
    void clearMute();
    void checkForUpdates();

    TrayEnvironment m_env;
    StatusSummary m_summary;
    std::unique_ptr<QMenu> m_menu;
    QSystemTrayIcon* m_tray;
    QAction* m_statusItem = nullptr;
    QAction* m_versionItem = nullptr;
    QAction* m_updateItem = nullptr;
    QAction* m_unmuteItem = nullptr;
    QAction* m_camerasItem = nullptr;
    QMenu* m_camerasMenu = nullptr;
    std::unique_ptr<StatusPanel> m_panel;
    QTimer* m_updateTimer;
    QTimer* m_focusTimer;
    QTimer* m_muteExpiryTimer;
    QTimer* m_panelClock;
    ClockChangeMonitor* m_clockMonitor = nullptr;
    Date m_panelLastClose = Date::fromSecondsSinceReference(-1e12);
    Date m_panelNow;
    bool m_started = false;
};
