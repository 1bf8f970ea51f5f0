/*
 * Turns the device's key=value text into peer records or a map of endpoints. Both readers go
 * through forEachLine once and rely on order: a public_key line opens a peer, and the lines after
 * it belong to that peer until the next one.
 */
#include "tunnel/DeviceText.h"

#include <charconv>
#include <optional>

namespace wg {
namespace {

// The whole text has to be a number: "12x", an empty value or an overflow gives 0.
std::int64_t decimal(std::string_view text)
{
    std::int64_t v = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (ec != std::errc() || end != text.data() + text.size())
        return 0;
    return v;
}

} // namespace

std::vector<PeerStatus> DeviceText::peers(std::string_view text, std::chrono::system_clock::time_point now)
{
    std::vector<PeerStatus> out;
    std::optional<PeerStatus> current;
    std::int64_t sec = 0, nsec = 0;
    // The handshake time arrives as two lines, so it is gathered in sec and nsec and put together
    // when the peer ends, at the next public_key or after the last line.
    auto finish = [&] {
        if (!current)
            return;
        current->lastHandshake = sec;
        current->handshakeAgeSeconds = -1;
        // Zero seconds stands for no handshake yet and leaves the age at -1. Otherwise the age is
        // cut to whole seconds, 2.9 s becoming 2.
        if (sec > 0) {
            const auto at =
                std::chrono::system_clock::time_point(std::chrono::duration_cast<std::chrono::system_clock::duration>(
                    std::chrono::seconds(sec) + std::chrono::nanoseconds(nsec)));
            current->handshakeAgeSeconds = std::chrono::duration_cast<std::chrono::seconds>(now - at).count();
        }
        out.push_back(std::move(*current));
        current.reset();
    };
    forEachLine(text, [&](std::string_view key, std::string_view value) {
        if (key == "public_key") {
            finish();
            current = PeerStatus{};
            current->publicKey = std::string(value);
            sec = nsec = 0;
            return;
        }
        // Lines before the first public_key describe the device itself.
        if (!current)
            return;
        if (key == "endpoint")
            current->endpoint = std::string(value);
        else if (key == "rx_bytes")
            current->rxBytes = decimal(value);
        else if (key == "tx_bytes")
            current->txBytes = decimal(value);
        else if (key == "persistent_keepalive_interval")
            current->keepaliveSeconds = static_cast<int>(decimal(value));
        else if (key == "last_handshake_time_sec")
            sec = decimal(value);
        else if (key == "last_handshake_time_nsec")
            nsec = decimal(value);
    });
    finish();
    return out;
}

std::map<std::string, IpEndpoint> DeviceText::endpoints(std::string_view text)
{
    std::map<std::string, IpEndpoint> out;
    std::string key;
    forEachLine(text, [&](std::string_view k, std::string_view value) {
        if (k == "public_key") {
            key = std::string(value);
        } else if (k == "endpoint" && !key.empty()) {
            // An endpoint that does not parse leaves no entry for its peer.
            if (auto ep = IpEndpoint::parse(value)) {
                ep->address = ep->address.unmapped();
                out[key] = *ep;
            }
        }
    });
    return out;
}

} // namespace wg
