#pragma once

#include "AppCore/Date.h"
#include "AppCore/TriggerKind.h"

#include <QString>
#include <QUuid>

#include <optional>

// One event on its way to the popup controller, from the relay (matched by
// webhook id) or the console's event stream (addressed to an entry). Never
// stored. What happened and when is fixed when the event is made; the entry
// it is meant for and its kinds may be set later.
class TriggerEvent {
public:
    TriggerEvent(QString webhookId, std::optional<QString> thumbnail, std::optional<QString> alarmName, Date timestamp,
                 std::optional<QUuid> mappingId = std::nullopt, TriggerKindSet kinds = {})
        : m_webhookId(std::move(webhookId))
        , m_thumbnail(std::move(thumbnail))
        , m_alarmName(std::move(alarmName))
        , m_timestamp(timestamp)
        , m_mappingId(mappingId)
        , m_kinds(std::move(kinds))
    {
    }

    const QString& webhookId() const { return m_webhookId; }
    // A picture sent with a relay event, as a data URI.
    const std::optional<QString>& thumbnail() const { return m_thumbnail; }
    const std::optional<QString>& alarmName() const { return m_alarmName; }
    Date timestamp() const { return m_timestamp; }
    // The entry the event is for; none for relay events.
    const std::optional<QUuid>& mappingId() const { return m_mappingId; }
    // Detection kinds newly reported by the console; empty for relay events.
    const TriggerKindSet& kinds() const { return m_kinds; }

    void setMappingId(std::optional<QUuid> mappingId) { m_mappingId = mappingId; }
    void setKinds(TriggerKindSet kinds) { m_kinds = std::move(kinds); }

    bool operator==(const TriggerEvent&) const = default;

private:
    QString m_webhookId;
    std::optional<QString> m_thumbnail;
    std::optional<QString> m_alarmName;
    Date m_timestamp;
    std::optional<QUuid> m_mappingId;
    TriggerKindSet m_kinds;
};
