/*
 * Collects the connection values in `m_summary` and signals when the view has to redraw. The
 * setters store a value and go through `updateStatus`, which also asks anew whether the relay runs
 * and emits both signals. Beside them run three timers that re-arm from their own callbacks, the
 * mute one only while another mute end lies ahead. `stop` is final, as `start` does nothing after
 * it. Settings and timers are held by reference, and the destructor still uses the timers, so they
 * must outlive the controller.
 */
#include "Services/Shell/StatusItemController.h"

#include "Services/Settings/SettingsStore.h"

StatusItemController::StatusItemController(SettingsStore& settings, Timers& timers, Hooks hooks, QObject* parent)
    : QObject(parent)
    , m_settings(settings)
    , m_timers(timers)
    , m_hooks(std::move(hooks))
{
}

StatusItemController::~StatusItemController()
{
    stop();
}

void StatusItemController::start()
{
    if (m_started || m_stopped) {
        return;
    }
    m_started = true;
    // The timer follows the schedule the signal carries, not one read back from the settings.
    connect(&m_settings, &SettingsStore::muteScheduleChanged, this,
            [this](const MuteSchedule& schedule) { scheduleMuteExpiryRefresh(schedule); });
    connect(&m_settings, &SettingsStore::disableDuringDNDChanged, this, &StatusItemController::iconChanged);
    updateStatus();
    armFocusRefresh();
    scheduleMuteExpiryRefresh();
    // The first check runs at once, then every half hour.
    m_timers.after(0, this, [this] { checkForUpdates(); });
    armUpdateCheck();
}

void StatusItemController::stop()
{
    // The one-off update checks keep no id that could be cancelled here; this flag makes
    // `checkForUpdates` do nothing when they fire later.
    m_stopped = true;
    for (Timers::TimerId* timer : {&m_updateTimer, &m_focusTimer, &m_muteExpiryTimer}) {
        m_timers.cancel(*timer);
        *timer = 0;
    }
    m_muteExpiryDue.reset();
}

void StatusItemController::setRelayStatus(ConnectionStatus status)
{
    m_summary.relay = status;
    updateStatus();
    if (status == ConnectionStatus::outdated) {
        checkForUpdatesSoon();
    }
}

void StatusItemController::setProtectStatus(ConnectionStatus status)
{
    m_summary.protect = status;
    updateStatus();
}

void StatusItemController::setProtectConfigured(bool configured)
{
    m_summary.protectConfigured = configured;
    updateStatus();
}

void StatusItemController::setViaTunnel(bool viaTunnel)
{
    m_summary.viaTunnel = viaTunnel;
    updateStatus();
}

void StatusItemController::setKeyringLocked(bool locked, bool serviceMissing)
{
    m_summary.keyringLocked = locked;
    // Kept only together with the lock: (false, true) stores false, so an unlocked keyring does
    // not also count as missing its service.
    m_summary.keyringServiceMissing = locked && serviceMissing;
    updateStatus();
}

void StatusItemController::refreshStatus()
{
    updateStatus();
}

void StatusItemController::checkForUpdatesSoon()
{
    m_timers.after(0, this, [this] { checkForUpdates(); });
}

void StatusItemController::clearMute()
{
    MuteSchedule schedule = m_settings.muteSchedule();
    schedule.clearAll();
    m_settings.setMuteSchedule(schedule);
    emit iconChanged();
    scheduleMuteExpiryRefresh();
}

void StatusItemController::systemClockJumped()
{
    // The pending delay was worked out against the clock before the jump, so the mute timer is
    // computed afresh from the new time.
    m_settings.pruneMutes();
    scheduleMuteExpiryRefresh();
    m_timers.after(afterClockJumpCheckSeconds, this, [this] { checkForUpdates(); });
}

void StatusItemController::refreshIcon()
{
    emit iconChanged();
}

bool StatusItemController::showsSuppressedBadge() const
{
    // Only a global mute shows the badge here; a mute of single cameras does not.
    if (m_settings.muteSchedule().isGloballyMuted(m_timers.now())) {
        return true;
    }
    // Without a `focusActive` hook, do-not-disturb counts as off.
    return m_settings.disableDuringDND() && m_hooks.focusActive && m_hooks.focusActive();
}

std::optional<QString> StatusItemController::unmuteTitle() const
{
    return StatusMenuModel::unmuteTitle(m_settings.muteSchedule(), m_timers.now());
}

QList<StatusMenuModel::CameraEntry> StatusItemController::cameraEntries() const
{
    return StatusMenuModel::cameraEntries(m_settings.mappings());
}

void StatusItemController::updateStatus()
{
    // Pulled from the hook at each update instead of being pushed by a setter, which is why
    // `refreshStatus` needs no argument. A missing hook counts as not running.
    m_summary.relayRunning = m_hooks.relayRunning && m_hooks.relayRunning();
    emit statusChanged();
    emit iconChanged();
}

void StatusItemController::scheduleMuteExpiryRefresh(const std::optional<MuteSchedule>& schedule)
{
    // At most one timer is pending: every call replaces it.
    m_timers.cancel(m_muteExpiryTimer);
    m_muteExpiryTimer = 0;
    m_muteExpiryDue.reset();
    emit iconChanged();
    // After `stop` the icon is still signalled, but no new timer is armed.
    if (m_stopped) {
        return;
    }
    const Date now = m_timers.now();
    const auto delay = StatusMenuModel::muteExpiryDelay(schedule.value_or(m_settings.muteSchedule()), now);
    if (!delay) {
        return;
    }
    m_muteExpiryDue = now.addingSeconds(*delay);
    // The id is cleared first because this timer is finished. Ended mutes are then pruned and the
    // next end is armed: with mutes ending in 10 and 25 minutes, the first firing arms a wait of
    // about 15.
    m_muteExpiryTimer = m_timers.after(*delay, this, [this] {
        m_muteExpiryTimer = 0;
        m_muteExpiryDue.reset();
        m_settings.pruneMutes();
        scheduleMuteExpiryRefresh();
    });
}

void StatusItemController::checkForUpdates()
{
    if (!m_stopped && m_hooks.checkForUpdates) {
        m_hooks.checkForUpdates();
    }
}

void StatusItemController::armUpdateCheck()
{
    m_updateTimer = m_timers.after(updateCheckSeconds, this, [this] {
        checkForUpdates();
        armUpdateCheck();
    });
}

void StatusItemController::armFocusRefresh()
{
    m_focusTimer = m_timers.after(focusRefreshSeconds, this, [this] {
        emit iconChanged();
        armFocusRefresh();
    });
}
