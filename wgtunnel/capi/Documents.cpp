#include "capi/Documents.h"

#include "capi/JsonText.h"

namespace wg {

std::string Documents::parse(const ParseResult& result)
{
    JsonText j;
    j.beginObject();
    if (const auto* error = std::get_if<ParseError>(&result)) {
        j.field("error", error->Error()).field("ok", false);
    } else {
        const wg::Summary s = std::get<Config>(result).Summary();
        j.field("ok", true).key("summary").beginObject();
        j.field("endpoint", s.Endpoint);
        j.key("addresses").stringArray(s.Addresses);
        j.key("allowedIPs").stringArray(s.AllowedIPs);
        j.key("dns").stringArray(s.DNS);
        j.key("warnings").stringArray(s.Warnings);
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
        j.beginObject().field("host", u.Host).field("ip", u.IP).field("changed", u.Changed).endObject();
    j.endArray();
    return j.endObject().text();
}

std::string Documents::status(const Status& status)
{
    JsonText j;
    j.beginObject().field("up", status.Up).key("peers").beginArray();
    for (const auto& p : status.Peers) {
        j.beginObject()
            .field("publicKey", p.PublicKey)
            .field("endpoint", p.Endpoint)
            .field("lastHandshakeUnix", p.LastHandshake)
            .field("handshakeAgeSeconds", p.HandshakeAgeS)
            .field("rxBytes", p.RxBytes)
            .field("txBytes", p.TxBytes)
            .field("keepaliveSeconds", p.KeepaliveSecs)
            .endObject();
    }
    j.endArray()
        .field("forwardConnections", status.FwdConns)
        .field("forwardBytesUp", status.FwdBytesUp)
        .field("forwardBytesDown", status.FwdBytesDown)
        .field("udpForeignDropped", status.UDPDropped);
    return j.endObject().text();
}

std::string Documents::statusError(std::string_view error)
{
    JsonText j;
    j.beginObject().field("error", error).field("up", true);
    return j.endObject().text();
}

} // namespace wg
