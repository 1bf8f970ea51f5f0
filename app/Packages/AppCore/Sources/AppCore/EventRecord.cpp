/*
 * Holds one event and converts it to and from a JSON object. fromJson() reads the fields through
 * JsonRead and checks them together before it builds anything, so no half-filled record comes out.
 * toJson() writes the same keys, and the two must change together.
 */
#include "AppCore/EventRecord.h"

#include "AppCore/JsonRead.h"
#include "AppCore/UuidText.h"

EventRecord::EventRecord(const QUuid& id, const QString& entryId, const std::optional<QString>& kindLabel,
                         const QString& cameraName, Date date)
    : m_id(id)
    , m_entryId(entryId)
    , m_kindLabel(kindLabel)
    , m_cameraName(cameraName)
    , m_date(date)
{
}

QString EventRecord::title() const
{
    return m_kindLabel.value_or(QStringLiteral("Webhook"));
}

std::optional<EventRecord> EventRecord::fromJson(const QJsonValue& value)
{
    if (!value.isObject()) {
        return std::nullopt;
    }
    const QJsonObject object = value.toObject();
    const auto id = JsonRead::uuid(object, u"id");
    const auto entryId = JsonRead::string(object, u"entryId");
    const auto cameraName = JsonRead::string(object, u"cameraName");
    const auto date = JsonRead::date(object, u"date");
    const auto kindLabel = JsonRead::string(object, u"kindLabel");
    // A missing label is accepted, since title() has a fallback for it.
    if (!id.isPresent() || !entryId.isPresent() || !cameraName.isPresent() || !date.isPresent() ||
        kindLabel.isWrongType()) {
        return std::nullopt;
    }
    return EventRecord(id.value, entryId.value, kindLabel.optional(), cameraName.value, date.value);
}

QJsonObject EventRecord::toJson() const
{
    // The date is written as the double that Date holds, not by way of milliseconds, so no
    // fraction is lost.
    QJsonObject object{{"id", UuidText::format(m_id)},
                       {"entryId", m_entryId},
                       {"cameraName", m_cameraName},
                       {"date", m_date.secondsSinceReference()}};
    // The key is left out when there is no label, so that absence survives a round trip.
    if (m_kindLabel) {
        object.insert("kindLabel", *m_kindLabel);
    }
    return object;
}
