/*
 * Runs both sides of the handshake over a running hash and chain key. The initiator keeps the
 * State from createInitiation for consumeResponse; the responder passes the one from
 * consumeInitiation to createResponse. Both sides must mix the same values in the same order,
 * because each sealed field is keyed from the chain key and authenticated against the hash so far.
 * On success both ends hold matching session keys and the State is wiped.
 */
#include "device/Noise.h"

#include "device/Messages.h"

#include <cstring>
#include <string_view>

namespace wg {

namespace {

ByteView text(std::string_view s)
{
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

const Bytes32& initialChainKey()
{
    static const Bytes32 value = Crypto::hash({text("Noise_IKpsk2_25519_ChaChaPoly_BLAKE2s")});
    return value;
}

const Bytes32& initialHash()
{
    static const Bytes32 value = Crypto::hash({initialChainKey(), text("WireGuard v1 zx2c4 Jason@zx2c4.com")});
    return value;
}

void mixHash(Bytes32& hash, ByteView data)
{
    hash = Crypto::hash({hash, data});
}

// Wipes the listed arrays when leaving a scope.
template <std::size_t N>
struct Wiper {
    std::array<Bytes32*, N> items;
    // Runs on early returns too, so the failure paths need no wipe calls for these arrays.
    ~Wiper()
    {
        for (Bytes32* b : items)
            Crypto::wipe(b->data(), b->size());
    }
};

} // namespace

void SessionKeys::wipe()
{
    Crypto::wipe(send.data(), send.size());
    Crypto::wipe(receive.data(), receive.size());
}

void Noise::State::wipe()
{
    Crypto::wipe(hash.data(), hash.size());
    Crypto::wipe(chainKey.data(), chainKey.size());
    Crypto::wipe(ephemeralPrivate.data(), ephemeralPrivate.size());
    Crypto::wipe(remoteEphemeral.data(), remoteEphemeral.size());
}

// Writes seconds and nanoseconds big-endian, so comparing two stamps byte by byte orders them by
// time. One second after the epoch gives 40 00 00 00 00 00 00 0b in the first eight bytes.
Timestamp Noise::timestamp(std::chrono::system_clock::time_point now)
{
    const auto since = now.time_since_epoch();
    const auto secs = std::chrono::duration_cast<std::chrono::seconds>(since);
    auto nanos = static_cast<std::uint32_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(since - secs).count());
    // Rounds down to a multiple of 16777216: 500000000 becomes 486539264. Two stamps taken within
    // one such step are equal.
    nanos -= nanos % 0x1000000u; // no finer than ~16 ms, so it says little about the host
    const std::uint64_t tai = 0x400000000000000aULL + static_cast<std::uint64_t>(secs.count());
    Timestamp out{};
    for (int i = 0; i < 8; ++i)
        out[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(tai >> (56 - 8 * i));
    for (int i = 0; i < 4; ++i)
        out[static_cast<std::size_t>(8 + i)] = static_cast<std::uint8_t>(nanos >> (24 - 8 * i));
    return out;
}

Noise::State Noise::createInitiation(std::uint8_t* m, const Bytes32& localPublic, const Bytes32& remotePublic,
                                     const Bytes32& precomputedStatic, std::uint32_t senderIndex, const Timestamp& ts)
{
    State s;
    s.chainKey = initialChainKey();
    // The responder's public key starts the transcript, so the initiation opens only for the
    // holder of that key; consumeInitiation mixes in its own localPublic at this point.
    s.hash = Crypto::hash({initialHash(), remotePublic});
    s.ephemeralPrivate = Crypto::generatePrivateKey();
    const Bytes32 ephemeralPublic = Crypto::publicKey(s.ephemeralPrivate);

    msg::store32(m, msg::typeInitiation);
    msg::store32(m + msg::initSender, senderIndex);
    std::memcpy(m + msg::initEphemeral, ephemeralPublic.data(), 32);
    Crypto::kdf(s.chainKey, ephemeralPublic, &s.chainKey);
    mixHash(s.hash, ephemeralPublic);

    Bytes32 shared{}, key{};
    Wiper<2> wiper{{&shared, &key}};
    Crypto::dh(shared, s.ephemeralPrivate, remotePublic);
    Crypto::kdf(s.chainKey, shared, &s.chainKey, &key);
    // Nonce 0 is used once per key, because kdf replaces key before the next seal.
    Crypto::seal(m + msg::initStatic, key, 0, localPublic, s.hash);
    mixHash(s.hash, {m + msg::initStatic, 32 + Crypto::aeadTag});

    Crypto::kdf(s.chainKey, precomputedStatic, &s.chainKey, &key);
    Crypto::seal(m + msg::initTimestamp, key, 0, ts, s.hash);
    mixHash(s.hash, {m + msg::initTimestamp, 12 + Crypto::aeadTag});
    return s;
}

// Mirrors createInitiation step by step and returns nothing on the first failed dh or open.
// Success shows that the sender holds the key behind remoteStatic; whether that peer is known and
// the timestamp is new is not decided here.
std::optional<Noise::ConsumedInitiation> Noise::consumeInitiation(const std::uint8_t* m, const Bytes32& localPrivate,
                                                                  const Bytes32& localPublic)
{
    ConsumedInitiation c;
    State& s = c.state;
    c.senderIndex = msg::load32(m + msg::initSender);
    std::memcpy(s.remoteEphemeral.data(), m + msg::initEphemeral, 32);
    s.chainKey = initialChainKey();
    s.hash = Crypto::hash({initialHash(), localPublic});
    Crypto::kdf(s.chainKey, s.remoteEphemeral, &s.chainKey);
    mixHash(s.hash, s.remoteEphemeral);

    Bytes32 shared{}, key{};
    Wiper<2> wiper{{&shared, &key}};
    if (!Crypto::dh(shared, localPrivate, s.remoteEphemeral))
        return std::nullopt;
    Crypto::kdf(s.chainKey, shared, &s.chainKey, &key);
    if (!Crypto::open(c.remoteStatic.data(), key, 0, {m + msg::initStatic, 32 + Crypto::aeadTag}, s.hash))
        return std::nullopt;
    mixHash(s.hash, {m + msg::initStatic, 32 + Crypto::aeadTag});

    // Gives the value the initiator passed as precomputedStatic. It cannot run earlier, as
    // remoteStatic is known only after the open above.
    if (!Crypto::dh(shared, localPrivate, c.remoteStatic))
        return std::nullopt;
    Crypto::kdf(s.chainKey, shared, &s.chainKey, &key);
    if (!Crypto::open(c.timestamp.data(), key, 0, {m + msg::initTimestamp, 12 + Crypto::aeadTag}, s.hash))
        return std::nullopt;
    mixHash(s.hash, {m + msg::initTimestamp, 12 + Crypto::aeadTag});
    return c;
}

namespace {

// The two kdf outputs are swapped by role, so the initiator's send key is the responder's receive
// key.
SessionKeys deriveKeys(const Bytes32& chainKey, bool initiator)
{
    Bytes32 first{}, second{};
    Crypto::kdf(chainKey, {}, &first, &second);
    SessionKeys keys;
    keys.send = initiator ? first : second;
    keys.receive = initiator ? second : first;
    Crypto::wipe(first.data(), 32);
    Crypto::wipe(second.data(), 32);
    return keys;
}

} // namespace

// Needs the state left by consumeInitiation, as it uses its hash, chain key and remoteEphemeral.
// The state is wiped at the end, so it serves for one response.
SessionKeys Noise::createResponse(std::uint8_t* m, State& s, const Bytes32& remoteStatic, const Bytes32& psk,
                                  std::uint32_t senderIndex, std::uint32_t receiverIndex)
{
    Bytes32 ephemeralPrivate = Crypto::generatePrivateKey();
    const Bytes32 ephemeralPublic = Crypto::publicKey(ephemeralPrivate);
    Bytes32 shared{}, tau{}, key{};
    Wiper<4> wiper{{&ephemeralPrivate, &shared, &tau, &key}};

    msg::store32(m, msg::typeResponse);
    msg::store32(m + msg::respSender, senderIndex);
    msg::store32(m + msg::respReceiver, receiverIndex);
    std::memcpy(m + msg::respEphemeral, ephemeralPublic.data(), 32);
    Crypto::kdf(s.chainKey, ephemeralPublic, &s.chainKey);
    mixHash(s.hash, ephemeralPublic);

    Crypto::dh(shared, ephemeralPrivate, s.remoteEphemeral);
    Crypto::kdf(s.chainKey, shared, &s.chainKey);
    Crypto::dh(shared, ephemeralPrivate, remoteStatic);
    Crypto::kdf(s.chainKey, shared, &s.chainKey);
    // The preshared key enters here: a different psk on the other side gives another tau and key,
    // and its open of the empty field fails.
    Crypto::kdf(s.chainKey, psk, &s.chainKey, &tau, &key);
    mixHash(s.hash, tau);
    Crypto::seal(m + msg::respEmpty, key, 0, {}, s.hash);
    mixHash(s.hash, {m + msg::respEmpty, Crypto::aeadTag});

    SessionKeys keys = deriveKeys(s.chainKey, false);
    s.wipe();
    return keys;
}

std::optional<SessionKeys> Noise::consumeResponse(const std::uint8_t* m, State& s, const Bytes32& localPrivate,
                                                  const Bytes32& psk)
{
    State t = s; // the initiator's state stays untouched when the response is bad
    Bytes32 remoteEphemeral{}, shared{}, tau{}, key{};
    Wiper<4> wiper{{&remoteEphemeral, &shared, &tau, &key}};
    std::memcpy(remoteEphemeral.data(), m + msg::respEphemeral, 32);
    Crypto::kdf(t.chainKey, remoteEphemeral, &t.chainKey);
    mixHash(t.hash, remoteEphemeral);

    bool ok = Crypto::dh(shared, t.ephemeralPrivate, remoteEphemeral);
    Crypto::kdf(t.chainKey, shared, &t.chainKey);
    // dh stands left of && so that it still runs after an earlier failure, which ok remembers.
    ok = Crypto::dh(shared, localPrivate, remoteEphemeral) && ok;
    Crypto::kdf(t.chainKey, shared, &t.chainKey);
    Crypto::kdf(t.chainKey, psk, &t.chainKey, &tau, &key);
    mixHash(t.hash, tau);
    // The sealed payload is empty, so open has no plaintext to store here.
    std::uint8_t none[1];
    ok = ok && Crypto::open(none, key, 0, {m + msg::respEmpty, Crypto::aeadTag}, t.hash);
    if (!ok) {
        t.wipe();
        return std::nullopt;
    }
    mixHash(t.hash, {m + msg::respEmpty, Crypto::aeadTag});
    SessionKeys keys = deriveKeys(t.chainKey, true);
    t.wipe();
    // Only a response that opened uses up the initiator's state; after a bad one the same s can
    // try the next.
    s.wipe();
    return keys;
}

} // namespace wg
