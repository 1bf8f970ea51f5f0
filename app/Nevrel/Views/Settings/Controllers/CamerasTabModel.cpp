/*
 * Serves the list of camera entries in the settings, reading entries from the settings store and
 * the selection from the navigation at each call. Edits, additions and removals go to the store;
 * when it reports a change, onMappingsChanged mends the selection, sets the mute timer anew and
 * emits changed(). The entries are not cached here: just their ids are kept, to notice when the
 * list itself changed. A single-shot timer emits changed() when a mute runs out, as the state text
 * depends on the time.
 */
#include "Views/Settings/Controllers/CamerasTabModel.h"

#include "Services/Settings/SettingsStore.h"
#include "Views/Settings/Controllers/CameraDetailModel.h"
#include "Views/Settings/SettingsNavigation.h"

#include "AppCore/DisplayText.h"

#include <QTimeZone>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>

namespace {
QList<QUuid> idsOf(const QList<WebhookMapping>& entries)
{
    QList<QUuid> ids;
    ids.reserve(entries.size());
    for (const WebhookMapping& entry : entries) {
        ids.append(entry.entryId);
    }
    return ids;
}
} // namespace

// The ids are read from m_env, since environment has been moved from; m_env must therefore stay
// declared before m_lastIds.
CamerasTabModel::CamerasTabModel(Environment environment, QObject* parent)
    : QObject(parent)
    , m_env(std::move(environment))
    , m_lastIds(idsOf(m_env.settings.mappings()))
{
    m_muteTimer.setSingleShot(true);
    // The timer fires once, so it is set again here for the next mute that ends.
    connect(&m_muteTimer, &QTimer::timeout, this, [this] {
        emit changed();
        scheduleMuteRefresh();
    });
    connect(&m_env.settings, &SettingsStore::mappingsChanged, this, &CamerasTabModel::onMappingsChanged);
    connect(&m_env.settings, &SettingsStore::muteScheduleChanged, this, [this] {
        scheduleMuteRefresh();
        emit changed();
    });
    connect(&m_env.navigation, &SettingsNavigation::selectedEntryChanged, this, &CamerasTabModel::changed);
    connect(&m_env.settings, &SettingsStore::tokenRefusalsChanged, this, &CamerasTabModel::changed);
    if (m_env.cameras.follow) {
        m_env.cameras.follow(this, [this] { emit changed(); });
    }
    // Covers a mute that is already running when the model is made.
    scheduleMuteRefresh();
}

bool CamerasTabModel::tokenRefused(const QUuid& id) const
{
    return m_env.settings.tokenRefused(id);
}

// Kinds come in display order, and line kinds are folded into one "Linie" at the end: a ring kind
// and two line kinds give two labels.
QStringList CamerasTabModel::triggerLabels(const WebhookMapping& entry, const QList<ProtectCamera>& cameras)
{
    QStringList labels;
    if (!entry.protectCameraId) {
        return labels;
    }
    // Empty means the camera is not listed, and the entry's kinds are then shown unfiltered. That
    // differs from an empty set: a listed camera with nothing enabled yields no labels.
    std::optional<TriggerKindSet> enabled;
    for (const ProtectCamera& camera : cameras) {
        if (camera.id == *entry.protectCameraId) {
            enabled = camera.enabledTriggers;
            break;
        }
    }
    bool anyLine = false;
    for (TriggerKind kind : TriggerKinds::displayOrder()) {
        if (!entry.triggers.contains(kind) || (enabled && !enabled->contains(kind))) {
            continue;
        }
        if (TriggerKinds::isLine(kind)) {
            anyLine = true;
        } else {
            labels.append(TriggerKinds::label(kind));
        }
    }
    if (anyLine) {
        labels.append(QStringLiteral("Linie"));
    }
    return labels;
}

const QList<WebhookMapping>& CamerasTabModel::entries() const
{
    return m_env.settings.mappings();
}

QString CamerasTabModel::stateText(const WebhookMapping& entry) const
{
    // One reading of the clock serves both the mute lookup and the text, so they cannot disagree
    // at the moment a mute ends.
    const Date now = m_env.clock();
    const auto muteEnd = m_env.settings.muteSchedule().cameraMuteEnd(UuidText::format(entry.entryId), now);
    return DisplayText::cameraState(triggerLabels(entry, cameras()), entry.webhookTriggerEnabled, muteEnd, now,
                                    QTimeZone::systemTimeZone());
}

std::optional<QUuid> CamerasTabModel::selectedEntry() const
{
    return m_env.navigation.selectedEntry();
}

void CamerasTabModel::select(const QUuid& entryId)
{
    m_env.navigation.setSelectedEntry(entryId);
}

// A selection that still exists is kept; otherwise the first entry is taken, or none when the list
// is empty. Calling it again changes nothing.
void CamerasTabModel::ensureSelection()
{
    const QList<QUuid> ids = idsOf(entries());
    const auto& selected = m_env.navigation.selectedEntry();
    if (selected && ids.contains(*selected)) {
        return;
    }
    m_env.navigation.setSelectedEntry(ids.isEmpty() ? std::nullopt : std::optional<QUuid>(ids.first()));
}

std::optional<WebhookMapping> CamerasTabModel::entry(const QUuid& entryId) const
{
    for (const WebhookMapping& candidate : entries()) {
        if (candidate.entryId == entryId) {
            return candidate;
        }
    }
    return std::nullopt;
}

// Replaces the stored entry with the same id. False means there is no such entry any more, so a
// late edit does not bring back a removed one. An unchanged entry gives true without a write to
// the store.
bool CamerasTabModel::write(const WebhookMapping& entry)
{
    QList<WebhookMapping> all = entries();
    for (WebhookMapping& candidate : all) {
        if (candidate.entryId == entry.entryId) {
            if (candidate == entry) {
                return true;
            }
            candidate = entry;
            m_env.settings.setMappings(std::move(all));
            // The list has been moved away, so the loop must end here.
            return true;
        }
    }
    return false;
}

void CamerasTabModel::remove(const QUuid& entryId)
{
    m_env.settings.removeMapping(entryId);
    // If the removed entry was the selected one, the first of the rest takes its place.
    ensureSelection();
}

QStringList CamerasTabModel::addMenuTitles() const
{
    if (m_env.settings.isProtectConfigured()) {
        return {fromConsoleTitle, webhookOnlyTitle};
    }
    return {webhookOnlyTitle};
}

void CamerasTabModel::chooseAddMenuItem(const QString& title)
{
    // Items are told apart by their title. Any title other than this one adds an entry, so the
    // menu has to pass the titles from addMenuTitles unchanged.
    if (title == fromConsoleTitle) {
        if (m_env.openWizard) {
            m_env.openWizard(WizardStart::cameras);
        }
        return;
    }
    m_env.settings.addMapping();
    const auto& all = entries();
    // Selects the last entry, taking it to be the one just added.
    m_env.navigation.setSelectedEntry(all.isEmpty() ? std::nullopt : std::optional<QUuid>(all.last().entryId));
}

QString CamerasTabModel::emptyStateButtonTitle() const
{
    return m_env.settings.isProtectConfigured() ? QStringLiteral("Kameras aus Protect wählen …")
                                                : QStringLiteral("Einrichtung starten …");
}

void CamerasTabModel::pressEmptyStateButton()
{
    if (m_env.openWizard) {
        m_env.openWizard(m_env.settings.isProtectConfigured() ? WizardStart::cameras : WizardStart::welcome);
    }
}

// The earliest end is enough, as the timer looks for the next one after it fires: of mutes ending
// at 10:00 and 10:30, the first sets the timer now and the second at 10:00.
std::optional<Date> CamerasTabModel::nextMuteEnd() const
{
    const Date now = m_env.clock();
    std::optional<Date> earliest;
    for (const WebhookMapping& candidate : entries()) {
        const auto end = m_env.settings.muteSchedule().cameraMuteEnd(UuidText::format(candidate.entryId), now);
        if (end && (!earliest || *end < *earliest)) {
            earliest = end;
        }
    }
    return earliest;
}

void CamerasTabModel::appeared()
{
    ensureSelection();
    if (m_env.cameras.refresh) {
        m_env.cameras.refresh();
    }
}

void CamerasTabModel::onMappingsChanged()
{
    const QList<QUuid> ids = idsOf(entries());
    // An edit inside an entry leaves the ids equal and the selection alone; adding, removing or
    // reordering does not. The selection is mended before changed() goes out, so listeners do not
    // find a removed entry selected.
    if (ids != m_lastIds) {
        m_lastIds = ids;
        ensureSelection();
    }
    scheduleMuteRefresh();
    emit changed();
}

void CamerasTabModel::scheduleMuteRefresh()
{
    // Stopped first, so that a mute that was lifted leaves no old timeout behind.
    m_muteTimer.stop();
    const auto end = nextMuteEnd();
    if (!end) {
        return;
    }
    // A few milliseconds past the end, so the line is built after it.
    const double seconds = end->secondsSince(m_env.clock());
    // An end 1.5 seconds away gives 1505 ms; one already past gives 0 at the least. The upper
    // bound is what a timer interval can hold, about 24.8 days: for a later end the timer fires
    // early and is then set again for the rest.
    const double ms =
        std::clamp(std::ceil(seconds * 1000.0) + 5.0, 0.0, static_cast<double>(std::numeric_limits<int>::max()));
    m_muteTimer.start(std::chrono::milliseconds(static_cast<qint64>(ms)));
}

bool CamerasTabModel::canTalk(const WebhookMapping& entry) const
{
    if (!m_env.settings.isProtectConfigured() || !entry.protectCameraId) {
        return false;
    }
    // A camera that is not in the list counts as unable to talk, even if it has a speaker.
    const auto camera = CameraDetailModel::camera(entry, cameras());
    return camera && camera->hasSpeaker;
}
