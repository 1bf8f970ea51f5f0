/*
 * Checks the macs at the end of a handshake message and builds cookie replies. Keys come from
 * init(); the cookie secret is made on the first reply and replaced once it is over 120 seconds
 * old. A cookie is a mac of the sender's address under that secret, so checkMac2 recomputes it and
 * nothing is stored per sender.
 */
#include "device/CookieChecker.h"

#include "device/Messages.h"

#include <cstring>
#include <string_view>

namespace wg {

namespace {
ByteView label(std::string_view s)
{
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}
} // namespace

void CookieChecker::init(const Bytes32& localPublic)
{
    std::lock_guard lock(mutex_);
    mac1Key_ = Crypto::hash({label("mac1----"), localPublic});
    encryptionKey_ = Crypto::hash({label("cookie--"), localPublic});
    hasSecret_ = false;
    ready_ = true;
}

bool CookieChecker::checkMac1(ByteView m) const
{
    // The last 32 bytes are mac1 then mac2. In a 148-byte message mac1 sits at 116 and covers
    // bytes 0 to 115.
    if (m.size() < 32)
        return false;
    std::lock_guard lock(mutex_);
    if (!ready_)
        return false;
    const std::size_t macAt = m.size() - 32;
    const Bytes16 mac = Crypto::mac(mac1Key_, {m.first(macAt)});
    return Crypto::equal(mac.data(), m.data() + macAt, 16);
}

// The caller holds mutex_, since this may replace the secret.
Bytes16 CookieChecker::cookieFor(ByteView source, std::chrono::nanoseconds now)
{
    if (!hasSecret_ || now - secretSet_ > refreshTime) {
        Crypto::random(secret_.data(), secret_.size());
        secretSet_ = now;
        hasSecret_ = true;
    }
    return Crypto::mac(secret_, {source});
}

bool CookieChecker::checkMac2(ByteView m, ByteView source, std::chrono::nanoseconds now)
{
    if (m.size() < 32)
        return false;
    std::lock_guard lock(mutex_);
    if (!ready_ || !hasSecret_ || now - secretSet_ > refreshTime)
        return false;
    const Bytes16 cookie = Crypto::mac(secret_, {source});
    // mac2 also covers mac1, hence 16 here and not 32.
    const std::size_t macAt = m.size() - 16;
    const Bytes16 mac = Crypto::mac(cookie, {m.first(macAt)});
    return Crypto::equal(mac.data(), m.data() + macAt, 16);
}

std::array<std::uint8_t, 64> CookieChecker::createReply(ByteView m, std::uint32_t receiverIndex, ByteView source,
                                                        std::chrono::nanoseconds now)
{
    std::array<std::uint8_t, 64> reply{};
    std::lock_guard lock(mutex_);
    const Bytes16 cookie = cookieFor(source, now);
    msg::store32(reply.data(), msg::typeCookieReply);
    msg::store32(reply.data() + msg::cookieReceiver, receiverIndex);
    Crypto::random(reply.data() + msg::cookieNonce, 24);
    // The message must have at least 32 bytes. Its mac1 is the associated data, which ties the
    // reply to that one message.
    const ByteView mac1 = m.subspan(m.size() - 32, 16);
    Crypto::xseal(reply.data() + msg::cookieSealed, encryptionKey_, {reply.data() + msg::cookieNonce, 24}, cookie,
                  mac1);
    return reply;
}

} // namespace wg
