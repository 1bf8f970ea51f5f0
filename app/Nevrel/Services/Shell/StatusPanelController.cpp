/*
 * Assembles what the status panel shows from the app's services and applies the panel's mute
 * choices to the settings. Changes in the sources are merged into one `stateChanged` signal
 * without data; a listener then calls `state`, which builds the whole snapshot anew. Times in it
 * are measured from `m_panelNow`, which moves on only when the panel opens and at each clock tick
 * while it is open. `panelOpened` and `panelClosed` therefore have to be called as a pair around
 * each showing, as they start and end the ticking.
 */
#include "Services/Shell/StatusPanelController.h"

#include "AppCore/DisplayText.h"
#include "AppCore/EventHistory.h"
#include "AppCore/UuidText.h"
#include "Services/Console/ProtectSession.h"
#include "Services/Events/EventLog.h"
#include "Services/Events/ProtectEventService.h"
#include "Services/Relay/WebSocketClient.h"
#include "Services/Settings/AppConfig.h"
#include "Services/Settings/SettingsStore.h"
#include "Services/Shell/StatusItemController.h"
#include "Services/Shell/StatusPanelModel.h"
#include "Services/Tunnel/Policy/TunnelText.h"
#include "Services/Tunnel/Router/ConnectionRouter.h"
#include "Services/Update/UpdatePrompter.h"
#include "Services/Update/UpdateService.h"

#include <QTimeZone>

StatusPanelController::StatusPanelController(Sources sources, QObject* parent)
    : QObject(parent)
    , m_sources(sources)
    , m_panelNow(m_sources.timers.now())
{
    // One handler serves all sources and drops the signals' arguments, since `state` reads the
    // current values itself.
    const auto changed = [this] { emit stateChanged(); };
    connect(&m_sources.status, &StatusItemController::statusChanged, this, changed);
    connect(&m_sources.session, &ProtectSession::lastErrorChanged, this, changed);
    connect(&m_sources.router, &ConnectionRouter::problemChanged, this, changed);
    connect(&m_sources.updates, &UpdateService::stateChanged, this, changed);
    connect(&m_sources.prompter, &UpdatePrompter::entriesChanged, this, changed);
    connect(&m_sources.settings, &SettingsStore::muteScheduleChanged, this, changed);
    connect(&m_sources.settings, &SettingsStore::mappingsChanged, this, changed);
    connect(&m_sources.events, &EventLog::historyChanged, this, changed);
    connect(&m_sources.events, &EventLog::thumbnailsChanged, this, changed);
}

StatusPanelController::~StatusPanelController()
{
    // The timers are used once more here, so they must outlive this object.
    m_sources.timers.cancel(m_clock);
}

StatusPanelState StatusPanelController::state() const
{
    // The time of the last opening or tick, not the live clock. Event times, mute rows and the
    // mute section of one state thus agree, and a rebuild between two ticks does not shift them.
    const Date now = m_panelNow;
    const QTimeZone zone = QTimeZone::systemTimeZone();
    const StatusSummary& summary = m_sources.status.summary();
    StatusPanelState state;
    // The relay counts only while it runs: some camera is triggered through
    // it and this build has a relay to reach.
    state.chip = StatusPanelModel::chip(m_sources.session.client() != nullptr, m_sources.protectEvents.status(),
                                        summary.relayRunning, m_sources.relay.status(),
                                        m_sources.router.route() == ProtectRoute::tunnel, summary.keyringLocked,
                                        summary.keyringServiceMissing);
    state.connectionHint = StatusPanelModel::connectionHint(m_sources.session.lastError(), routeProblem());
    // At most three events are listed; with fewer in the history, the list is shorter.
    for (const EventRecord& record : m_sources.events.history().latest(3)) {
        StatusPanelState::Event event;
        event.kind = record.kindLabel().value_or(QStringLiteral("Webhook"));
        event.camera = record.cameraName();
        event.time = DisplayText::shortTime(record.date(), now, zone);
        event.thumbnail = m_sources.events.thumbnails().value(record.id());
        // Text that is not a UUID parses to a null one. The event is still listed then, only its
        // `entryId` stays unset.
        const QUuid entry = QUuid::fromString(record.entryId());
        if (!entry.isNull()) {
            event.entryId = entry;
        }
        state.events.append(event);
    }
    const SettingsStore& settings = m_sources.settings;
    const MuteSchedule& schedule = settings.muteSchedule();
    state.showMuteSection = StatusPanelModel::showsMuteSection(schedule, now);
    for (const auto& row : StatusPanelModel::muteRows(schedule, settings.mappings(), now)) {
        state.mutes.append({row.title, DisplayText::until(row.end, now, zone), row.entryId});
    }
    // Both labels come from the settings that `muteAll` applies, so a label matches the duration
    // it stands for.
    state.muteShortLabel = settings.muteShort().shortLabel();
    state.muteLongLabel = settings.muteLong().shortLabel();
    state.version = DisplayText::version(AppConfig::shortVersion());
    const UpdateService& updates = m_sources.updates;
    // Two things may be absent: the manifest, and the version inside it. `updateRow` gets the
    // manifest's presence as a separate flag, so it can tell an update without a version from no
    // update.
    const auto& manifest = updates.availableManifest();
    const StatusPanelModel::UpdateRow update =
        StatusPanelModel::updateRow(updates.isEnabled() && updates.canInstall(), updates.state(), manifest.has_value(),
                                    manifest ? manifest->shortVersion : std::nullopt, AppConfig::shortVersion(),
                                    updates.isBusy(), m_sources.prompter.entries());
    state.updateTitle = update.title;
    state.updateEnabled = update.enabled;
    // Filled in only when the panel has to stand in for the menu; otherwise these fields keep
    // their defaults.
    if (m_carriesMenu) {
        state.cameras = m_sources.status.cameraEntries();
        state.showsSetup = true;
        state.showsReopenHint = true;
    }
    return state;
}

QString StatusPanelController::toolTip() const
{
    // Uses the same hint as `state`, so tooltip and panel name the same problem. It does not
    // depend on `m_panelNow` and is current while the panel is closed too.
    return StatusPanelModel::trayToolTip(
        m_sources.status.statusLine(), StatusPanelModel::connectionHint(m_sources.session.lastError(), routeProblem()));
}

std::optional<QString> StatusPanelController::routeProblem() const
{
    const std::optional<QString>& failure = m_sources.router.tunnelFailure();
    if (!failure) {
        return std::nullopt;
    }
    // The console session keeps trying the direct path: once it is
    // connected there, only the tunnel fails.
    const bool reachedDirectly = m_sources.router.route() == ProtectRoute::direct &&
                                 m_sources.session.client() != nullptr &&
                                 m_sources.protectEvents.status() == ConnectionStatus::connected;
    return TunnelText::routeProblem(*failure, reachedDirectly);
}

void StatusPanelController::setCarriesMenu(bool carries)
{
    // Setting the same value again must not cause a rebuild of the panel.
    if (carries == m_carriesMenu) {
        return;
    }
    m_carriesMenu = carries;
    emit stateChanged();
}

bool StatusPanelController::opensNow() const
{
    // Measured on the live clock, since `m_panelNow` stands still while the panel is closed.
    // Closed at 100.0 s and asked at 100.2 s, the model decides on a gap of 0.2 s.
    return StatusPanelModel::opensAfter(m_sources.timers.now().secondsSince(m_lastClose));
}

void StatusPanelController::panelOpened()
{
    // Refreshed without a `stateChanged`, so a state read before this call still carries the older
    // time.
    m_panelNow = m_sources.timers.now();
    armClock();
}

void StatusPanelController::panelClosed()
{
    // `opensNow` measures from this moment. Cancelling the clock then ends the ticks, so a closed
    // panel causes no rebuilds by time alone.
    m_lastClose = m_sources.timers.now();
    m_sources.timers.cancel(m_clock);
    m_clock = 0;
}

void StatusPanelController::armClock()
{
    // Replaces a pending tick, so opening twice without closing does not leave two chains of ticks
    // running.
    m_sources.timers.cancel(m_clock);
    // Each tick arms the next one. The time is moved on before the signal, so a listener that
    // calls `state` at once gets the new texts.
    m_clock = m_sources.timers.after(StatusPanelModel::clockTickSeconds, this, [this] {
        m_clock = 0;
        m_panelNow = m_sources.timers.now();
        emit stateChanged();
        armClock();
    });
}

void StatusPanelController::liftMute(const std::optional<QUuid>& entryId)
{
    // Works on a copy; nothing changes until `setMuteSchedule` hands it back, which is also what
    // lets the settings announce it.
    MuteSchedule schedule = m_sources.settings.muteSchedule();
    if (entryId) {
        // Camera mutes are keyed by the id's text, so it has to be written in the `UuidText` form.
        // Without an id only the global mute is lifted and camera mutes stay.
        schedule.clear(UuidText::format(*entryId));
    } else {
        schedule.clearGlobal();
    }
    m_sources.settings.setMuteSchedule(schedule);
}

void StatusPanelController::muteAll(bool longDuration)
{
    SettingsStore& settings = m_sources.settings;
    // The duration is read from the settings at the moment of the call, so a changed preset
    // applies to the next mute.
    settings.muteAll(longDuration ? settings.muteLong() : settings.muteShort());
}
