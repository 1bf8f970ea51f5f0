/*
 * Turns a parsed configuration into text: short strings for display, and the set lines that
 * configure the WireGuard device. Config::uapi writes the interface settings first and then one
 * block per peer, asking the caller's resolver about endpoint hosts that are not IP addresses. One
 * unresolved host makes the whole result an error, without partial text.
 */
#include "wgconf/Config.h"

#include "wgconf/Text.h"

#include <sodium.h>

#include <utility>

namespace wg {

std::string Peer::endpoint() const
{
    const std::string port = std::to_string(endpointPort);
    // An IPv6 host needs brackets to keep its own colons apart from the one before the port:
    // fd00::1 with port 51820 gives [fd00::1]:51820.
    if (endpointHost.find(':') != std::string::npos)
        return "[" + endpointHost + "]:" + port;
    return endpointHost + ":" + port;
}

std::string ParseError::text() const
{
    if (line > 0)
        return "Zeile " + std::to_string(line) + ": " + message;
    return message;
}

wg::Summary Config::summary() const
{
    wg::Summary s;
    // The endpoint shown is the first peer's, while the allowed IPs below are gathered from all
    // peers.
    if (!peers.empty())
        s.endpoint = peers.front().endpoint();
    for (const auto& p : interface.addresses)
        s.addresses.push_back(p.toString());
    for (const auto& peer : peers)
        for (const auto& p : peer.allowedIps)
            s.allowedIps.push_back(p.toString());
    for (const auto& a : interface.dns)
        s.dns.push_back(a.toString());
    s.warnings = warnings;
    return s;
}

UapiResult Config::uapi(const Resolver& resolver) const
{
    // Sized up front so that the text holding the keys is never moved and
    // left behind in freed memory.
    std::size_t capacity = 256;
    for (const auto& peer : peers)
        capacity += 512 + peer.endpointHost.size() + 64 * peer.allowedIps.size();
    std::string out;
    out.reserve(capacity);
    // Writes hex digits straight into the reserved buffer, so no temporary string with key
    // material arises. The byte 0x2f becomes "2f".
    auto appendKey = [&out](std::string_view name, const Key& key) {
        static constexpr char digits[] = "0123456789abcdef";
        out.append(name);
        for (std::uint8_t b : key.bytes()) {
            out.push_back(digits[b >> 4]);
            out.push_back(digits[b & 15]);
        }
        out.push_back('\n');
    };
    appendKey("private_key=", interface.privateKey);
    if (interface.listenPort != 0)
        out += "listen_port=" + std::to_string(interface.listenPort) + "\n";
    out += "replace_peers=true\n";
    for (const auto& peer : peers) {
        // public_key opens a peer's block; the lines after it apply to this peer until the next
        // public_key, so it has to come first.
        appendKey("public_key=", peer.publicKey);
        if (peer.hasPresharedKey)
            appendKey("preshared_key=", peer.presharedKey);
        std::optional<IpAddress> address = IpAddress::parse(peer.endpointHost);
        if (!address) {
            std::string error;
            if (!resolver) {
                error = "Endpoint-Host " + quoteValue(peer.endpointHost) + " müsste aufgelöst werden";
            } else {
                ResolveResult r = resolver(peer.endpointHost);
                if (r.address)
                    address = r.address;
                else
                    error = "Endpoint " + quoteValue(peer.endpointHost) + " nicht auflösbar: " + r.error;
            }
            if (!address) {
                // The private key is already in the buffer, and freeing a string does not clear
                // its memory.
                sodium_memzero(out.data(), out.size());
                return {{}, error};
            }
        }
        out += "endpoint=" + IpEndpoint{address->unmapped(), peer.endpointPort}.toString() + "\n";
        out += "persistent_keepalive_interval=" + std::to_string(peer.persistentKeepalive) + "\n";
        out += "replace_allowed_ips=true\n";
        for (const auto& p : peer.allowedIps)
            out += "allowed_ip=" + p.toString() + "\n";
    }
    return {std::move(out), {}};
}

} // namespace wg
