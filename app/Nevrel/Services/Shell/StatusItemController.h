#pragma once

#include "AppCore/Date.h"
#include "Models/ConnectionStatus.h"
#include "Platform/Timers.h"
#include "Services/Shell/StatusMenuModel.h"
#include "Services/Shell/StatusSummary.h"

#include <QObject>

#include <functional>
#include <optional>

class SettingsStore;

// What the status item shows and when it changes, without widgets: the
// connection summary behind the icon colour and the menu's status line, the
// "Zzz" badge, the entries worked out when the menu opens, and the shell's
// timers (update checks at once and every 30 minutes, the do-not-disturb
// refresh every minute, the next mute end, and the refresh after a wake or
// a change of the wall clock). The tray view feeds it the services' values
// and redraws when it signals.
class StatusItemController : public QObject {
    Q_OBJECT
public:
    struct Hooks {
        std::function<bool()> relayRunning;
        std::function<bool()> focusActive; // do-not-disturb is on
        std::function<void()> checkForUpdates;
    };

    StatusItemController(SettingsStore& settings, Timers& timers, Hooks hooks, QObject* parent = nullptr);
    ~StatusItemController() override;

    // Follows the mute schedule and the do-not-disturb setting, starts the
    // do-not-disturb refresh, arms the first mute-expiry timer and starts
    // the update checks. Once.
    void start();
    // Cancels every timer.
    void stop();

    // The observed values; each one rebuilds the status line.
    void setRelayStatus(ConnectionStatus status);
    void setProtectStatus(ConnectionStatus status);
    void setProtectConfigured(bool configured);
    void setViaTunnel(bool viaTunnel);
    // `serviceMissing`: no keyring service runs to unlock.
    void setKeyringLocked(bool locked, bool serviceMissing = false);
    // The relay was switched on or off.
    void refreshStatus();

    // The menu or the panel is about to open: one update check, soon.
    void checkForUpdatesSoon();
    // Lifts every mute.
    void clearMute();
    // The machine woke or the wall clock was set: prunes ended mutes,
    // re-arms the mute-expiry timer and checks for updates 20 s later.
    void systemClockJumped();
    // Redraws the icon (the do-not-disturb state may have changed).
    void refreshIcon();

    const StatusSummary& summary() const { return m_summary; }
    QString statusLine() const { return m_summary.statusLine(); }
    ConnectionStatus iconStatus() const { return m_summary.iconStatus(); }
    bool showsSuppressedBadge() const;
    std::optional<QString> unmuteTitle() const;
    QList<StatusMenuModel::CameraEntry> cameraEntries() const;
    // When the pending mute-expiry timer fires; none when no timer is pending.
    std::optional<Date> muteExpiryDue() const { return m_muteExpiryDue; }

    static constexpr double updateCheckSeconds = 1800;
    static constexpr double focusRefreshSeconds = 60;
    static constexpr double afterClockJumpCheckSeconds = 20;

signals:
    // The status line or the icon's colour inputs changed.
    void statusChanged();
    // The icon should be drawn again (colour or badge).
    void iconChanged();

private:
    void updateStatus();
    void scheduleMuteExpiryRefresh(const std::optional<MuteSchedule>& schedule = std::nullopt);
    void checkForUpdates();
    void armUpdateCheck();
    void armFocusRefresh();

    SettingsStore& m_settings;
    Timers& m_timers;
    Hooks m_hooks;
    StatusSummary m_summary;
    Timers::TimerId m_updateTimer = 0;
    Timers::TimerId m_focusTimer = 0;
    Timers::TimerId m_muteExpiryTimer = 0;
    std::optional<Date> m_muteExpiryDue;
    bool m_started = false;
    bool m_stopped = false;
};
