#pragma once

#include "AppCore/Date.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QUuid>

#include <optional>

// One event the application has seen: a trigger event that matched a
// camera entry, or one run of an event rule.
class EventRecord {
public:
    EventRecord(const QUuid& id, const QString& entryId, const std::optional<QString>& kindLabel,
                const QString& cameraName, Date date);

    const QUuid& id() const { return m_id; }
    // UUID text of the camera entry.
    const QString& entryId() const { return m_entryId; }
    const std::optional<QString>& kindLabel() const { return m_kindLabel; }
    const QString& cameraName() const { return m_cameraName; }
    Date date() const { return m_date; }

    // The kind label, or "Webhook" for an event without one.
    QString title() const;

    // Strict: id, entryId, cameraName and date must be there with their
    // types; kindLabel is optional but must be a string when given.
    static std::optional<EventRecord> fromJson(const QJsonValue& value);
    QJsonObject toJson() const;

    bool operator==(const EventRecord&) const = default;

private:
    QUuid m_id;
    QString m_entryId;
    std::optional<QString> m_kindLabel;
    QString m_cameraName;
    Date m_date;
};
