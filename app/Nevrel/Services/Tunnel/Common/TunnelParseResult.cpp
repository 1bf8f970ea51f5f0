#include "Services/Tunnel/Common/TunnelParseResult.h"

#include "Services/Tunnel/Common/TunnelReplyFields.h"

#include "AppCore/JsonRead.h"

#include <utility>

TunnelParseResult TunnelParseResult::valid(TunnelConfigSummary summary)
{
    TunnelParseResult result;
    result.m_valid = true;
    result.m_summary = std::move(summary);
    return result;
}

TunnelParseResult TunnelParseResult::invalid(QString message)
{
    TunnelParseResult result;
    result.m_message = std::move(message);
    return result;
}

TunnelParseResult TunnelParseResult::decode(QByteArrayView reply)
{
    const std::optional<QJsonObject> object = JsonRead::parseObject(reply);
    if (!object) {
        return invalid(unexpectedReply);
    }
    bool ok = false;
    std::optional<QString> error;
    std::optional<TunnelConfigSummary> summary;
    if (!TunnelReplyFields::requiredBool(*object, u"ok", ok) ||
        !TunnelReplyFields::optionalString(*object, u"error", error)) {
        return invalid(unexpectedReply);
    }
    const JsonFieldState summaryState = JsonRead::stateOf(*object, u"summary");
    if (summaryState != JsonFieldState::Missing && summaryState != JsonFieldState::Null) {
        summary = TunnelConfigSummary::fromJson(object->value(u"summary"));
        if (!summary) {
            return invalid(unexpectedReply);
        }
    }
    if (ok && summary) {
        return valid(*summary);
    }
    if (error) {
        return invalid(*error);
    }
    return invalid(notAConfiguration);
}
