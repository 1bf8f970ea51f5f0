/*
 * Writes both macs into outgoing handshake messages and keeps the cookie a peer sends back.
 * addMacs remembers the mac1 it wrote, and consumeReply needs that value to authenticate the
 * reply, so a reply is accepted only after a send.
 */
#include "device/CookieGenerator.h"

#include "device/CookieChecker.h"
#include "device/Messages.h"

#include <cstring>
#include <string_view>

namespace wg {

namespace {
ByteView keyLabel(std::string_view s)
{
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}
} // namespace

void CookieGenerator::init(const Bytes32& remotePublic)
{
    mac1Key_ = Crypto::hash({keyLabel("mac1----"), remotePublic});
    decryptionKey_ = Crypto::hash({keyLabel("cookie--"), remotePublic});
    hasLastMac1_ = false;
    hasCookie_ = false;
}

void CookieGenerator::addMacs(std::span<std::uint8_t> m, std::chrono::nanoseconds now)
{
    const std::size_t mac1At = m.size() - 32;
    const std::size_t mac2At = m.size() - 16;
    // mac1 goes in first because mac2 is computed over it as well. The message must have at least
    // 32 bytes.
    lastMac1_ = Crypto::mac(mac1Key_, {m.first(mac1At)});
    std::memcpy(m.data() + mac1At, lastMac1_.data(), 16);
    hasLastMac1_ = true;
    if (hasCookie_ && now - cookieSet_ <= CookieChecker::refreshTime) {
        const Bytes16 mac2 = Crypto::mac(cookie_, {m.first(mac2At)});
        std::memcpy(m.data() + mac2At, mac2.data(), 16);
    } else {
        std::memset(m.data() + mac2At, 0, 16);
    }
}

bool CookieGenerator::consumeReply(ByteView reply, std::chrono::nanoseconds now)
{
    if (reply.size() != msg::cookieReplySize || !hasLastMac1_)
        return false;
    // Opened into a local, so a forged reply leaves the held cookie untouched.
    Bytes16 cookie{};
    if (!Crypto::xopen(cookie.data(), decryptionKey_, reply.subspan(msg::cookieNonce, 24),
                       reply.subspan(msg::cookieSealed, 32), lastMac1_))
        return false;
    cookie_ = cookie;
    cookieSet_ = now;
    hasCookie_ = true;
    // One message yields at most one accepted reply.
    hasLastMac1_ = false;
    return true;
}

} // namespace wg
