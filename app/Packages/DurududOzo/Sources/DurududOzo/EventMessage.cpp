/*
 * Turns the bytes of one JSON message into an Add or Update frame in two stages: the item's fields
 * are first read by type into an Item, then the message type decides which of them are required.
 * parse builds on frame and lets through only an Add with at least one kind. No state is kept
 * between calls, so matching an Update to its Add is left to the caller.
 */
#include "DurududOzo/EventMessage.h"

#include "AppCore/JsonRead.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

// The message's fields, each read strictly: a present value of the wrong
// type spoils the whole message, a missing or null one is just absent.
struct Item {
    std::optional<QString> id;
    std::optional<QString> type;
    std::optional<double> start;
    std::optional<QString> device;
    std::optional<QStringList> smartDetectTypes;
};

template <typename T>
bool take(const JsonField<T>& field, std::optional<T>& out)
{
    if (field.isWrongType()) {
        return false;
    }
    out = field.optional();
    return true;
}

bool readNames(const QJsonObject& item, std::optional<QStringList>& out)
{
    const auto list = JsonRead::array(item, u"smartDetectTypes");
    if (list.isWrongType()) {
        return false;
    }
    // Absent or null leaves out empty, which frame tells apart from an empty list: an "update"
    // without the key is no frame, one with [] still is.
    if (!list.isPresent()) {
        return true;
    }
    QStringList names;
    names.reserve(list.value.size());
    for (const QJsonValue& element : list.value) {
        if (!element.isString()) {
            return false;
        }
        names.append(element.toString());
    }
    // Set only after the last element has passed, so a list such as ["person", 5] never leaves a
    // partial result.
    out = std::move(names);
    return true;
}

std::optional<Item> readItem(const QJsonObject& item)
{
    Item out;
    // The chain stops at the first field of the wrong type; the partly filled Item is then dropped
    // as a whole.
    const bool ok = take(JsonRead::string(item, u"id"), out.id) && take(JsonRead::string(item, u"type"), out.type) &&
                    take(JsonRead::number(item, u"start"), out.start) &&
                    take(JsonRead::string(item, u"device"), out.device) && readNames(item, out.smartDetectTypes);
    if (!ok) {
        return std::nullopt;
    }
    return out;
}

enum class EventType { ring, motion, smart, line };

std::optional<EventType> eventType(const QString& type)
{
    if (type == u"ring")
        return EventType::ring;
    if (type == u"motion")
        return EventType::motion;
    if (type == u"smartDetectZone" || type == u"smartDetectLoiterZone" || type == u"smartAudioDetect") {
        return EventType::smart;
    }
    if (type == u"smartDetectLine")
        return EventType::line;
    return std::nullopt;
}

std::optional<EventMessage::Frame> addFrame(Item&& item, const EventMessage::Clock& clock)
{
    if (!item.id || !item.device || !item.type) {
        return std::nullopt;
    }
    const auto type = eventType(*item.type);
    if (!type) {
        return std::nullopt;
    }
    EventMessage::Add add;
    add.eventId = std::move(*item.id);
    add.cameraId = std::move(*item.device);
    add.isLine = *type == EventType::line;
    switch (*type) {
    case EventType::ring:
        add.kinds = {TriggerKind::ring};
        break;
    case EventType::motion:
        add.kinds = {TriggerKind::motion};
        break;
    case EventType::smart:
    case EventType::line:
        // A missing list is read as an empty one, so the event still gives an Add and later
        // updates can be matched to it.
        add.kinds = TriggerKinds::fromWireValues(item.smartDetectTypes.value_or(QStringList()), add.isLine);
        break;
    }
    // The console gives milliseconds since 1970; a time out of any sensible
    // range counts as none.
    const auto start = item.start ? Date::fromUnixMilliseconds(*item.start) : std::nullopt;
    // The clock is called only when the message has no usable start.
    add.start = start ? *start : clock();
    return add;
}

} // namespace

std::optional<EventMessage::Frame> EventMessage::frame(QByteArrayView data, const Clock& clock)
{
    // Messages are always objects, so the document parser can read the
    // bytes in place.
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray::fromRawData(data.data(), data.size()), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) {
        return std::nullopt;
    }
    const QJsonObject message = document.object();
    const auto type = JsonRead::string(message, u"type");
    const auto itemObject = JsonRead::object(message, u"item");
    if (!type.isPresent() || !itemObject.isPresent()) {
        return std::nullopt;
    }
    auto item = readItem(itemObject.value);
    if (!item) {
        return std::nullopt;
    }
    if (type.value == u"add") {
        return addFrame(std::move(*item), clock);
    }
    if (type.value == u"update") {
        if (!item->id || !item->smartDetectTypes) {
            return std::nullopt;
        }
        // An update is read with the plain kinds, since Update has no line flag; EventTracker
        // converts them once it has looked up the event.
        return Update{std::move(*item->id), TriggerKinds::fromWireValues(*item->smartDetectTypes, false)};
    }
    return std::nullopt;
}

std::optional<ProtectTrigger> EventMessage::parse(QByteArrayView data, const Clock& clock)
{
    const auto decoded = frame(data, clock);
    if (!decoded) {
        return std::nullopt;
    }
    const Add* add = std::get_if<Add>(&*decoded);
    // An Update ends here because get_if gives null for it.
    if (!add || add->kinds.isEmpty()) {
        return std::nullopt;
    }
    return ProtectTrigger{add->eventId, add->cameraId, add->kinds, add->start};
}
