#pragma once

#include "AppCore/Date.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QMap>
#include <QSet>
#include <QString>

#include <optional>

// Which mutes are in force: one moment until which every popup stays
// closed, and per camera entry (keyed by its upper-case UUID text) a moment
// until which that camera's popups stay closed. Nothing expires by itself:
// every query takes the current moment, and an expired date behaves like an
// absent one until a prune removes it.
class MuteSchedule {
public:
    struct CameraMute {
        QString entry;
        Date until;
        bool operator==(const CameraMute&) const = default;
    };

    MuteSchedule() = default;
    MuteSchedule(std::optional<Date> globalUntil, QMap<QString, Date> cameras);

    const std::optional<Date>& globalUntil() const { return m_globalUntil; }
    const QMap<QString, Date>& cameras() const { return m_cameras; }

    // The stored schedule, or one built from the older single mute-until
    // value; a later legacy date replaces the stored global date.
    static MuteSchedule migrated(const std::optional<MuteSchedule>& stored, std::optional<Date> legacyGlobalUntil);

    std::optional<Date> globalEnd(Date now) const;
    bool isGloballyMuted(Date now) const { return globalEnd(now).has_value(); }
    std::optional<Date> cameraMuteEnd(const QString& entry, Date now) const;
    bool isMuted(const QString& entry, Date now) const;
    // Running camera mutes by end date, then by entry key.
    QList<CameraMute> activeCameraMutes(Date now) const;
    // The earliest stored date strictly after `moment`.
    std::optional<Date> nextExpiry(Date moment) const;

    void muteAll(double seconds, Date from);
    void mute(const QString& entry, double seconds, Date from);
    void clearGlobal() { m_globalUntil.reset(); }
    void clear(const QString& entry) { m_cameras.remove(entry); }
    void clearAll();
    // Drops what has expired at `now` and, when a set is given, the camera
    // mutes of entries not in it.
    void prune(Date now, const std::optional<QSet<QString>>& validEntries = std::nullopt);

    // JSON {"globalUntil": date?, "cameras": {key: date}}. Only a non-object
    // fails; one bad date in "cameras" empties the whole map.
    static std::optional<MuteSchedule> fromJson(const QJsonValue& value);
    QJsonObject toJson() const;

    bool operator==(const MuteSchedule&) const = default;

private:
    std::optional<Date> m_globalUntil;
    QMap<QString, Date> m_cameras;
};
