/*
 * Turns the library's JSON reply to a re-resolution into a list of updates and an optional error.
 * A malformed reply becomes a result with an error, so callers handle both cases alike.
 */
#include "Services/Tunnel/Controller/TunnelReresolveResult.h"

#include "Services/Tunnel/Common/TunnelParseResult.h"
#include "Services/Tunnel/Common/TunnelReplyFields.h"

#include "AppCore/JsonRead.h"

namespace {

TunnelReresolveResult unreadable()
{
    return {{}, TunnelParseResult::unexpectedReply};
}

} // namespace

TunnelReresolveResult TunnelReresolveResult::decode(QByteArrayView reply)
{
    const std::optional<QJsonObject> object = JsonRead::parseObject(reply);
    if (!object) {
        return unreadable();
    }
    TunnelReresolveResult result;
    QList<QJsonObject> updates;
    // Both fields may be absent, which leaves the list empty and the error unset.
    if (!TunnelReplyFields::optionalObjects(*object, u"updates", updates) ||
        !TunnelReplyFields::optionalString(*object, u"error", result.error)) {
        return unreadable();
    }
    for (const QJsonObject& o : std::as_const(updates)) {
        Update update;
        if (!TunnelReplyFields::requiredString(o, u"host", update.host) ||
            !TunnelReplyFields::requiredString(o, u"ip", update.ip) ||
            !TunnelReplyFields::requiredBool(o, u"changed", update.changed)) {
            // One bad entry rejects the whole reply, including updates already read, so no partial
            // list gets out.
            return unreadable();
        }
        result.updates.append(update);
    }
    return result;
}
