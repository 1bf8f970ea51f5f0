/*
 * Keeps the end moments of a global mute and of per-camera mutes, and answers which are in force
 * at a given moment. The queries and prune share one strict rule: a mute runs while its end is
 * later than now, and is over at the end moment itself. The queries leave the stored dates alone,
 * so a caller can wait until nextExpiry, prune and ask again.
 */
#include "AppCore/MuteSchedule.h"

#include "AppCore/JsonRead.h"

#include <algorithm>

MuteSchedule::MuteSchedule(std::optional<Date> globalUntil, QMap<QString, Date> cameras)
    : m_globalUntil(globalUntil)
    , m_cameras(std::move(cameras))
{
}

MuteSchedule MuteSchedule::migrated(const std::optional<MuteSchedule>& stored, std::optional<Date> legacyGlobalUntil)
{
    if (!stored) {
        return MuteSchedule(legacyGlobalUntil, {});
    }
    MuteSchedule result = *stored;
    // Without a stored date, distantPast stands in, so any later legacy date wins. With 100 stored
    // and 90 as the legacy date, 100 stays.
    if (legacyGlobalUntil && *legacyGlobalUntil > result.m_globalUntil.value_or(Date::distantPast())) {
        result.m_globalUntil = legacyGlobalUntil;
    }
    return result;
}

std::optional<Date> MuteSchedule::globalEnd(Date now) const
{
    if (m_globalUntil && *m_globalUntil > now) {
        return m_globalUntil;
    }
    return std::nullopt;
}

std::optional<Date> MuteSchedule::cameraMuteEnd(const QString& entry, Date now) const
{
    const auto it = m_cameras.constFind(entry);
    if (it != m_cameras.constEnd() && it.value() > now) {
        return it.value();
    }
    return std::nullopt;
}

bool MuteSchedule::isMuted(const QString& entry, Date now) const
{
    return isGloballyMuted(now) || cameraMuteEnd(entry, now).has_value();
}

QList<MuteSchedule::CameraMute> MuteSchedule::activeCameraMutes(Date now) const
{
    QList<CameraMute> mutes;
    for (auto it = m_cameras.constBegin(); it != m_cameras.constEnd(); ++it) {
        if (it.value() > now) {
            mutes.append({it.key(), it.value()});
        }
    }
    std::stable_sort(mutes.begin(), mutes.end(), [](const CameraMute& a, const CameraMute& b) {
        if (a.until != b.until) {
            return a.until < b.until;
        }
        return a.entry < b.entry;
    });
    return mutes;
}

std::optional<Date> MuteSchedule::nextExpiry(Date moment) const
{
    std::optional<Date> earliest;
    const auto consider = [&](Date date) {
        // Strictly later, so asking at the moment one mute ends gives the next end. With ends at
        // 100, 130 and 160, the moment 100 yields 130.
        if (date > moment && (!earliest || date < *earliest)) {
            earliest = date;
        }
    };
    if (m_globalUntil) {
        consider(*m_globalUntil);
    }
    for (const Date& date : m_cameras) {
        consider(date);
    }
    return earliest;
}

void MuteSchedule::muteAll(double seconds, Date from)
{
    // Replaces an earlier end instead of adding to it, so a shorter mute can bring the end
    // forward.
    m_globalUntil = from.addingSeconds(seconds);
}

void MuteSchedule::mute(const QString& entry, double seconds, Date from)
{
    m_cameras.insert(entry, from.addingSeconds(seconds));
}

void MuteSchedule::clearAll()
{
    m_globalUntil.reset();
    m_cameras.clear();
}

void MuteSchedule::prune(Date now, const std::optional<QSet<QString>>& validEntries)
{
    if (m_globalUntil && !(*m_globalUntil > now)) {
        m_globalUntil.reset();
    }
    // A given but empty set removes every camera mute, while no set at all skips the entry check.
    m_cameras.removeIf([&](const QMap<QString, Date>::iterator& it) {
        return !(it.value() > now) || (validEntries && !validEntries->contains(it.key()));
    });
}

std::optional<MuteSchedule> MuteSchedule::fromJson(const QJsonValue& value)
{
    if (!value.isObject()) {
        return std::nullopt;
    }
    const QJsonObject object = value.toObject();
    QMap<QString, Date> cameras;
    const auto stored = JsonRead::object(object, u"cameras");
    if (stored.isPresent()) {
        for (auto it = stored.value.begin(); it != stored.value.end(); ++it) {
            const auto date = JsonRead::date(it.value());
            if (!date.isPresent()) {
                // One unreadable date also drops the entries read so far, so a half-read map never
                // takes effect.
                cameras.clear();
                break;
            }
            cameras.insert(it.key(), date.value);
        }
    }
    return MuteSchedule(JsonRead::date(object, u"globalUntil").optional(), std::move(cameras));
}

QJsonObject MuteSchedule::toJson() const
{
    QJsonObject cameras;
    for (auto it = m_cameras.constBegin(); it != m_cameras.constEnd(); ++it) {
        cameras.insert(it.key(), it.value().secondsSinceReference());
    }
    QJsonObject object{{"cameras", cameras}};
    // The global key is left out when no date is set, while "cameras" is written even when empty.
    if (m_globalUntil) {
        object.insert("globalUntil", m_globalUntil->secondsSinceReference());
    }
    return object;
}
