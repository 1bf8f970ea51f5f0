#include "capi/Documents.h"

#include "capi/JsonText.h"

namespace wg {

std::string Documents::parse(const ParseResult& result)
{
    JsonText j;
    j.beginObject();
    if (const auto* error = std::get_if<ParseError>(&result)) {
        j.field("error", error->text()).field("ok", false);
    } else {
        const wg::Summary s = std::get<Config>(result).summary();
        j.field("ok", true).key("summary").beginObject();
        j.field("endpoint", s.endpoint);
        j.key("addresses").stringArray(s.addresses);
        j.key("allowedIPs").stringArray(s.allowedIps);
        j.key("dns").stringArray(s.dns);
        j.key("warnings").stringArray(s.warnings);
        j.endObject();
    }
    return j.endObject().text();
}

std::string Documents::reresolve(const std::vector<EndpointUpdate>& updates, std::string_view error)
{
    JsonText j;
    j.beginObject();
    if (!error.empty())
        j.field("error", error);
    j.key("updates").beginArray();
    for (const auto& u : updates)
        j.beginObject().field("host", u.host).field("ip", u.ip).field("changed", u.changed).endObject();
    j.endArray();
    return j.endObject().text();
}

std::string Documents::status(const Status& status)
{
    JsonText j;
    j.beginObject().field("up", status.up).key("peers").beginArray();
    for (const auto& p : status.peers) {
        j.beginObject()
            .field("publicKey", p.publicKey)
            .field("endpoint", p.endpoint)
            .field("lastHandshakeUnix", p.lastHandshake)
            .field("handshakeAgeSeconds", p.handshakeAgeSeconds)
            .field("rxBytes", p.rxBytes)
            .field("txBytes", p.txBytes)
            .field("keepaliveSeconds", p.keepaliveSeconds)
            .endObject();
    }
    j.endArray()
        .field("forwardConnections", status.forwardConnections)
        .field("forwardBytesUp", status.forwardBytesUp)
        .field("forwardBytesDown", status.forwardBytesDown)
        .field("udpForeignDropped", status.udpDropped);
    return j.endObject().text();
}

std::string Documents::statusError(std::string_view error)
{
    JsonText j;
    j.beginObject().field("error", error).field("up", true);
    return j.endObject().text();
}

} // namespace wg
