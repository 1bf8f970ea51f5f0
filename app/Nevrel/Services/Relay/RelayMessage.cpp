/*
 * Reads the relay's JSON text into a typed message and builds the reply to a ping. The "type"
 * alone decides whether a text is accepted, and the other keys are looked at for a trigger only.
 */
#include "Services/Relay/RelayMessage.h"

#include "AppCore/JsonRead.h"

std::optional<RelayMessage> RelayMessage::parse(QByteArrayView utf8)
{
    const auto object = JsonRead::parseObject(utf8);
    if (!object) {
        return std::nullopt;
    }
    const auto type = JsonRead::string(*object, u"type");
    if (!type.isPresent()) {
        return std::nullopt;
    }
    if (type.value == u"ping") {
        return RelayMessage(Type::ping, {});
    }
    if (type.value == u"version_mismatch") {
        return RelayMessage(Type::versionMismatch, {});
    }
    if (type.value != u"trigger") {
        return std::nullopt;
    }
    // A missing field does not reject the trigger: {"type":"trigger"} alone still gives a message,
    // with an empty webhookId and the other fields unset.
    RelayTrigger trigger;
    trigger.uid = JsonRead::string(*object, u"uid").optional();
    trigger.webhookId = JsonRead::string(*object, u"webhookId").valueOr(QString());
    trigger.thumbnail = JsonRead::string(*object, u"thumbnail").optional();
    trigger.alarmName = JsonRead::string(*object, u"alarmName").optional();
    trigger.timestampMs = JsonRead::number(*object, u"ts").optional();
    return RelayMessage(Type::trigger, std::move(trigger));
}

QByteArray RelayMessage::pong(qint64 millisecondsSince1970)
{
    return QByteArrayLiteral("{\"type\":\"pong\",\"ts\":") + QByteArray::number(millisecondsSince1970) + '}';
}
