#include "wgconf/Config.h"

#include "wgconf/Text.h"

#include <sodium.h>

#include <utility>

namespace wg {

std::string Peer::Endpoint() const
{
    const std::string port = std::to_string(EndpointPort);
    if (EndpointHost.find(':') != std::string::npos)
        return "[" + EndpointHost + "]:" + port;
    return EndpointHost + ":" + port;
}

std::string ParseError::Error() const
{
    if (Line > 0)
        return "Zeile " + std::to_string(Line) + ": " + Msg;
    return Msg;
}

wg::Summary Config::Summary() const
{
    wg::Summary s;
    if (!Peers.empty())
        s.Endpoint = Peers.front().Endpoint();
    for (const auto& p : Interface.Addresses)
        s.Addresses.push_back(p.toString());
    for (const auto& peer : Peers)
        for (const auto& p : peer.AllowedIPs)
            s.AllowedIPs.push_back(p.toString());
    for (const auto& a : Interface.DNS)
        s.DNS.push_back(a.toString());
    s.Warnings = Warnings;
    return s;
}

UapiResult Config::UAPI(const Resolver& resolver) const
{
    // Sized up front so that the text holding the keys is never moved and
    // left behind in freed memory.
    std::size_t capacity = 256;
    for (const auto& peer : Peers)
        capacity += 512 + peer.EndpointHost.size() + 64 * peer.AllowedIPs.size();
    std::string out;
    out.reserve(capacity);
    auto appendKey = [&out](std::string_view name, const Key& key) {
        static constexpr char digits[] = "0123456789abcdef";
        out.append(name);
        for (std::uint8_t b : key.bytes()) {
            out.push_back(digits[b >> 4]);
            out.push_back(digits[b & 15]);
        }
        out.push_back('\n');
    };
    appendKey("private_key=", Interface.PrivateKey);
    if (Interface.ListenPort != 0)
        out += "listen_port=" + std::to_string(Interface.ListenPort) + "\n";
    out += "replace_peers=true\n";
    for (const auto& peer : Peers) {
        appendKey("public_key=", peer.PublicKey);
        if (peer.HasPresharedKey)
            appendKey("preshared_key=", peer.PresharedKey);
        std::optional<IpAddress> address = IpAddress::parse(peer.EndpointHost);
        if (!address) {
            std::string error;
            if (!resolver) {
                error = "Endpoint-Host " + quoteValue(peer.EndpointHost) + " müsste aufgelöst werden";
            } else {
                ResolveResult r = resolver(peer.EndpointHost);
                if (r.address)
                    address = r.address;
                else
                    error = "Endpoint " + quoteValue(peer.EndpointHost) + " nicht auflösbar: " + r.error;
            }
            if (!address) {
                sodium_memzero(out.data(), out.size());
                return {{}, error};
            }
        }
        out += "endpoint=" + IpEndpoint{address->unmapped(), peer.EndpointPort}.toString() + "\n";
        out += "persistent_keepalive_interval=" + std::to_string(peer.PersistentKeepalive) + "\n";
        out += "replace_allowed_ips=true\n";
        for (const auto& p : peer.AllowedIPs)
            out += "allowed_ip=" + p.toString() + "\n";
    }
    return {std::move(out), {}};
}

} // namespace wg
