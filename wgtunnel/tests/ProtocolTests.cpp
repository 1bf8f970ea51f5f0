// The device's building blocks on their own: primitives against published
// vectors, the handshake steps, the replay window, cookies and timers.
#include "TestPackets.h"

#include "device/AllowedIps.h"
#include "device/CookieChecker.h"
#include "device/CookieGenerator.h"
#include "device/Logger.h"
#include "device/Messages.h"
#include "device/Noise.h"
#include "device/PeerTimers.h"
#include "device/ReplayFilter.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace wg;
using namespace std::chrono_literals;

namespace {

// Writes the high nibble of each byte first, so 0x5c becomes "5c" and the result compares directly
// with vectors printed as hex.
std::string hex(const std::uint8_t* p, std::size_t n)
{
    static constexpr char d[] = "0123456789abcdef";
    std::string s;
    for (std::size_t i = 0; i < n; ++i) {
        s.push_back(d[p[i] >> 4]);
        s.push_back(d[p[i] & 15]);
    }
    return s;
}

// Reads exactly 2 * N digits, two per byte. A string that is too short makes substr or stoi throw,
// which fails the test, while extra digits at the end would go unnoticed.
template <std::size_t N>
std::array<std::uint8_t, N> fromHex(const std::string& h)
{
    std::array<std::uint8_t, N> out{};
    for (std::size_t i = 0; i < N; ++i)
        out[i] = static_cast<std::uint8_t>(std::stoi(h.substr(2 * i, 2), nullptr, 16));
    return out;
}

// Borrows the string's storage. In a call such as bytes("a") the temporary string lives until the
// end of the full expression, so the view must be used up in that call and not kept in a variable.
ByteView bytes(const std::string& s)
{
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

} // namespace

TEST(Crypto, PublishedVectors)
{
    Crypto::init();
    // BLAKE2s-256 of "abc" (RFC 7693, appendix B).
    const Bytes32 h = Crypto::hash({bytes("a"), bytes("bc")});
    // The vector is for "abc" but the input came as "a" and "bc", so this also shows that the
    // parts are hashed as one continuous message.
    EXPECT_EQ(hex(h.data(), 32), "508c5e8c327c14e2e1a72ba34eeb452f37458b209ed63a294d999b4c86675982");

    // X25519 (RFC 7748, section 6.1): Alice's public key and the shared secret.
    const auto alice = fromHex<32>("77076d0a7318a57d3c16c17251b26645df4c2f87ebc0992ab177fba51db92c2a");
    const auto bobPub = fromHex<32>("de9edb7d7b7dc1b4d35b61c2ece435373f8343c85b78674dadfc7e146f882b4f");
    EXPECT_EQ(hex(Crypto::publicKey(alice).data(), 32),
              "8520f0098930a754748b7ddcb43ef75a0dbf3a0d26381af4eba4a98eaa9b4e6a");
    Bytes32 shared{};
    ASSERT_TRUE(Crypto::dh(shared, alice, bobPub));
    EXPECT_EQ(hex(shared.data(), 32), "4a5d9d5ba4ce2de1728e3bf480350f25e07e21c947d19e3376f09b3c1e161742");
    // A low-order point gives an all-zero secret, which is refused.
    Bytes32 zeroPoint{};
    EXPECT_FALSE(Crypto::dh(shared, alice, zeroPoint));

    // HMAC-BLAKE2s: the HMAC construction over the hash (RFC 2104), checked
    // against itself built from the plain hash.
    const std::string key = "schluessel";
    // 64 is the block size of BLAKE2s, which HMAC pads the key to. The 10-byte key is followed by
    // zeros, so from index 10 on the pads hold plain 0x36 and 0x5c.
    std::array<std::uint8_t, 64> ipad{}, opad{};
    for (std::size_t i = 0; i < 64; ++i) {
        const std::uint8_t k = i < key.size() ? static_cast<std::uint8_t>(key[i]) : 0;
        ipad[i] = k ^ 0x36;
        opad[i] = k ^ 0x5c;
    }
    const Bytes32 inner = Crypto::hash({ipad, bytes("nachricht")});
    const Bytes32 expected = Crypto::hash({opad, inner});
    // The message is split here but whole in the inner hash above, so the result must not depend
    // on where the parts are cut.
    EXPECT_EQ(Crypto::hmac(bytes(key), {bytes("nach"), bytes("richt")}), expected);
}

TEST(Crypto, SealAndOpenRefuseAnyChange)
{
    Crypto::init();
    Bytes32 key{};
    Crypto::random(key.data(), key.size());
    const std::string plain = "vertraulich";
    // The sealed form is the ciphertext followed by a 16-byte tag, so 11 bytes of text need 27.
    std::vector<std::uint8_t> sealed(plain.size() + 16);
    Crypto::seal(sealed.data(), key, 42, bytes(plain), bytes("ad"));
    std::vector<std::uint8_t> out(plain.size());
    EXPECT_TRUE(Crypto::open(out.data(), key, 42, sealed, bytes("ad")));
    EXPECT_EQ(std::string(out.begin(), out.end()), plain);
    // The counter and the additional data are authenticated without being part of the sealed
    // bytes: a counter off by one or "AD" for "ad" fails just as a changed ciphertext does.
    EXPECT_FALSE(Crypto::open(out.data(), key, 43, sealed, bytes("ad")));
    EXPECT_FALSE(Crypto::open(out.data(), key, 42, sealed, bytes("AD")));
    // Damages the buffer for good, so this case has to come after those that need the sealed bytes
    // intact.
    sealed[3] ^= 1;
    EXPECT_FALSE(Crypto::open(out.data(), key, 42, sealed, bytes("ad")));
}

TEST(Noise, BothSidesDeriveMatchingKeys)
{
    Crypto::init();
    const auto i = wgtest::KeyPair::make();
    const auto r = wgtest::KeyPair::make();
    Bytes32 psk{};
    Crypto::random(psk.data(), 32);
    Bytes32 ss{};
    // The initiator passes in the static-static secret ready made. The responder is given only its
    // own key pair below and learns the initiator's public key from the message itself.
    ASSERT_TRUE(Crypto::dh(ss, i.priv.bytes(), r.pub.bytes()));

    std::array<std::uint8_t, msg::initiationSize> init{};
    const Timestamp ts = Noise::timestamp(std::chrono::system_clock::now());
    // 77 is the index the initiator picks for itself. It travels as the sender index and must come
    // back as the receiver index of the response.
    Noise::State initiator = Noise::createInitiation(init.data(), i.pub.bytes(), r.pub.bytes(), ss, 77, ts);

    auto consumed = Noise::consumeInitiation(init.data(), r.priv.bytes(), r.pub.bytes());
    ASSERT_TRUE(consumed);
    EXPECT_EQ(consumed->remoteStatic, i.pub.bytes());
    EXPECT_EQ(consumed->timestamp, ts);
    EXPECT_EQ(consumed->senderIndex, 77u);
    // Addressed to someone else, it opens nothing.
    const auto other = wgtest::KeyPair::make();
    EXPECT_FALSE(Noise::consumeInitiation(init.data(), other.priv.bytes(), other.pub.bytes()));

    std::array<std::uint8_t, msg::responseSize> resp{};
    // Continues from the state that consuming the initiation left behind. 88 is the responder's
    // own index and 77 the one it answers to.
    const SessionKeys responderKeys = Noise::createResponse(resp.data(), consumed->state, i.pub.bytes(), psk, 88, 77);
    EXPECT_EQ(msg::load32(resp.data() + msg::respReceiver), 77u);

    // A different preshared key on the initiator's side fails, and leaves
    // its state usable for the right response.
    Bytes32 wrong = psk;
    wrong[0] ^= 1;
    EXPECT_FALSE(Noise::consumeResponse(resp.data(), initiator, i.priv.bytes(), wrong));
    auto initiatorKeys = Noise::consumeResponse(resp.data(), initiator, i.priv.bytes(), psk);
    ASSERT_TRUE(initiatorKeys);
    // The keys match crosswise: what one side sends with, the other receives with. The two
    // directions must also differ, since both count their packets from zero and would otherwise
    // repeat a key and nonce pair.
    EXPECT_EQ(initiatorKeys->send, responderKeys.receive);
    EXPECT_EQ(initiatorKeys->receive, responderKeys.send);
    EXPECT_NE(initiatorKeys->send, initiatorKeys->receive);
}

TEST(Noise, TimestampsGrowWithTheClock)
{
    const auto t0 = std::chrono::system_clock::now();
    const Timestamp a = Noise::timestamp(t0);
    const Timestamp b = Noise::timestamp(t0 + 1s);
    // memcmp compares from the first byte on, so this holds only if the encoding puts its most
    // significant bytes first. A receiver can then order timestamps without decoding them.
    EXPECT_LT(std::memcmp(a.data(), b.data(), 12), 0);
    // Within one ~16 ms step they are equal (coarse on purpose).
    const auto step = std::chrono::system_clock::time_point(std::chrono::seconds(1000));
    // A fixed moment gives the same outcome on every run. With the current time, the added
    // millisecond would now and then cross into the next step.
    EXPECT_EQ(Noise::timestamp(step), Noise::timestamp(step + 1ms));
}

TEST(ReplayFilter, WindowOf2048)
{
    struct Step {
        std::uint64_t counter;
        bool accepted;
    };
    // Each list runs in order against one filter, as every answer depends on the counters before
    // it. With 3000 as the greatest, 953 is the oldest that fits and 952 is refused; the second
    // 953 is refused as a repeat. After the jump to 100000 the window begins at 97953, so 1 is too
    // old while 99900 is still new.
    const std::vector<std::vector<Step>> scenarios = {
        // In order, then repeats.
        {{0, true}, {1, true}, {1, false}, {0, false}, {2, true}},
        // Out of order inside the window.
        {{10, true}, {5, true}, {9, true}, {5, false}, {11, true}},
        // The window's edge: greatest - 2047 still fits, greatest - 2048 not.
        {{3000, true}, {3000 - 2047, true}, {3000 - 2048, false}, {3000 - 2047, false}},
        // A jump far ahead forgets everything behind the new window.
        {{1, true}, {100000, true}, {1, false}, {100000 - 100, true}, {100000 - 100, false}},
        // Counters near the limit.
        {{ReplayFilter::rejectAfterMessages - 1, true}, {ReplayFilter::rejectAfterMessages, false}, {~0ULL, false}},
    };
    for (std::size_t s = 0; s < scenarios.size(); ++s) {
        ReplayFilter filter;
        for (const auto& step : scenarios[s])
            EXPECT_EQ(filter.validate(step.counter), step.accepted) << "scenario " << s << " counter " << step.counter;
    }

    // Every counter of a long run in reversed blocks is taken exactly once,
    // across many turns of the ring.
    ReplayFilter filter;
    // Block 0 gives 63 down to 0, block 1 gives 127 down to 64, up to a greatest counter of 12799.
    // No counter is more than 63 behind the greatest, so all must be accepted.
    for (std::uint64_t block = 0; block < 200; ++block)
        for (std::uint64_t i = 0; i < 64; ++i)
            ASSERT_TRUE(filter.validate(block * 64 + 63 - i));
    // Covers 10752 to 12799, exactly the 2048 counters still inside the window. They are refused
    // because they were seen, not because they are too old.
    for (std::uint64_t c = 200 * 64 - 2048; c < 200 * 64; ++c)
        ASSERT_FALSE(filter.validate(c));
}

TEST(Cookies, MacsAndCookieReply)
{
    Crypto::init();
    const auto responder = wgtest::KeyPair::make();
    CookieChecker checker;
    checker.init(responder.pub.bytes());
    CookieGenerator generator;
    generator.init(responder.pub.bytes());

    // The content is arbitrary filler, since the macs cover the bytes whatever they mean. Only the
    // size counts, because the macs sit at the end.
    std::vector<std::uint8_t> m(msg::initiationSize, 0x5a);
    const std::chrono::nanoseconds t0 = 1000s;
    generator.addMacs(m, t0);
    EXPECT_TRUE(checker.checkMac1(m));
    const std::vector<std::uint8_t> source = {127, 0, 0, 1, 0x39, 0x30};
    // The generator has received no cookie yet, so the message carries no valid mac2 even though
    // its mac1 is good.
    EXPECT_FALSE(checker.checkMac2(m, source, t0));

    // The cookie reply makes the next message carry a valid mac2, for this
    // source only, for two minutes.
    const auto reply = checker.createReply(m, 1234, source, t0);
    EXPECT_EQ(msg::load32(reply.data() + msg::cookieReceiver), 1234u);
    ASSERT_TRUE(generator.consumeReply(reply, t0));
    EXPECT_FALSE(generator.consumeReply(reply, t0)) << "a reply is taken once";
    generator.addMacs(m, t0 + 1s);
    EXPECT_TRUE(checker.checkMac1(m));
    EXPECT_TRUE(checker.checkMac2(m, source, t0 + 1s));
    const std::vector<std::uint8_t> otherSource = {127, 0, 0, 2, 0x39, 0x30};
    EXPECT_FALSE(checker.checkMac2(m, otherSource, t0 + 1s));
    // The same message that passed at 1 s fails at 121 s, past the 120 s for which a cookie holds.
    EXPECT_FALSE(checker.checkMac2(m, source, t0 + 121s));
    // The sender drops the old cookie on its own clock as well: the last 16 bytes, the mac2, are
    // zero again instead of being computed from a cookie that is no longer valid.
    generator.addMacs(m, t0 + 121s);
    EXPECT_TRUE(std::all_of(m.end() - 16, m.end(), [](std::uint8_t b) { return b == 0; }));

    // A changed byte breaks mac1; a reply made for another key opens nothing.
    m[10] ^= 1;
    // The message got a fresh mac1 just before, so the flipped byte alone accounts for the
    // refusal.
    EXPECT_FALSE(checker.checkMac1(m));
    CookieGenerator stranger;
    stranger.init(wgtest::KeyPair::make().pub.bytes());
    // Gives the stranger a sent message of its own, so that the refusal below comes from the
    // differing key and not from having nothing outstanding.
    stranger.addMacs(m, t0);
    EXPECT_FALSE(stranger.consumeReply(checker.createReply(m, 1, source, t0), t0));
}

TEST(PeerTimers, RetriesWithJitterThenGivesUp)
{
    // A constant in place of random jitter makes the deadlines exact: 5 s plus 100 ms.
    PeerTimers timers([] { return std::chrono::nanoseconds(100ms); });
    std::chrono::nanoseconds t = 0s;
    timers.handshakeInitiated(t);
    EXPECT_EQ(timers.nextDeadline(), t + 5s + 100ms);
    EXPECT_TRUE(timers.expire(t + 5s, 0).empty());
    int retries = 0;
    bool gaveUp = false;
    // Each round moves time by 5.1 s, right onto the deadline set by the last attempt. The limit
    // of 40 rounds ends the test if giving up never happens.
    for (int i = 0; i < 40 && !gaveUp; ++i) {
        t += 5100ms;
        for (auto a : timers.expire(t, 0)) {
            if (a == PeerTimers::Action::RetryHandshake) {
                ++retries;
                timers.handshakeInitiated(t); // the device sends the retry
            }
            gaveUp = gaveUp || a == PeerTimers::Action::GiveUp;
        }
    }
    EXPECT_EQ(retries, PeerTimers::maxHandshakeAttempts + 1);
    EXPECT_TRUE(gaveUp);
    // Giving up arms the wiping of keys nine minutes on.
    EXPECT_EQ(timers.expire(t + 539s, 0), std::vector<PeerTimers::Action>{});
    EXPECT_EQ(timers.expire(t + 540s, 0), std::vector<PeerTimers::Action>{PeerTimers::Action::ZeroKeys});
}

TEST(PeerTimers, KeepalivesAndNewHandshakes)
{
    using A = PeerTimers::Action;
    PeerTimers timers; // no jitter
    const std::chrono::nanoseconds t = 100s;

    // Data in, nothing out for 10 s: one keepalive; more data in meanwhile
    // asks for one more 10 s later.
    timers.dataReceived(t);
    timers.dataReceived(t + 1s);
    EXPECT_TRUE(timers.expire(t + 9s, 0).empty());
    // The packet at 1 s does not move the deadline set by the first one. It is remembered and
    // brings the second keepalive at 20 s, after which nothing is pending.
    EXPECT_EQ(timers.expire(t + 10s, 0), std::vector<A>{A::SendKeepalive});
    EXPECT_EQ(timers.expire(t + 20s, 0), std::vector<A>{A::SendKeepalive});
    EXPECT_TRUE(timers.expire(t + 40s, 0).empty());

    // Sending anything cancels the pending keepalive.
    timers.dataReceived(t + 50s);
    timers.anyAuthenticatedPacketSent();
    // Without the cancelling, the keepalive would have been due at t + 60 s and would show up
    // here.
    EXPECT_TRUE(timers.expire(t + 70s, 0).empty());

    // Data out and no answer for 15 s: a new handshake; any answer cancels it.
    timers.dataSent(t + 100s);
    timers.dataSent(t + 104s); // does not push the deadline
    // Had the second packet moved the deadline, it would lie at t + 119 s and nothing would be due
    // yet.
    EXPECT_EQ(timers.expire(t + 115s, 0), std::vector<A>{A::NewHandshake});
    timers.dataSent(t + 200s);
    timers.anyAuthenticatedPacketReceived();
    EXPECT_TRUE(timers.expire(t + 300s, 0).empty());

    // Persistent keepalive after the interval of silence, each time anew.
    timers.anyAuthenticatedPacketTraversal(t + 400s, 25);
    EXPECT_TRUE(timers.expire(t + 424s, 25).empty());
    EXPECT_EQ(timers.expire(t + 425s, 25), std::vector<A>{A::PersistentKeepalive});
    timers.anyAuthenticatedPacketTraversal(t + 430s, 0);
    EXPECT_TRUE(timers.expire(t + 500s, 0).empty());

    // A completed handshake stops the retries; a session arms the key wipe.
    timers.handshakeInitiated(t + 600s);
    timers.handshakeComplete();
    timers.sessionDerived(t + 600s);
    // The cancelled retry would have been due at t + 605 s. The key wipe follows 540 s after the
    // session was derived, at t + 1140 s.
    EXPECT_TRUE(timers.expire(t + 700s, 0).empty());
    EXPECT_EQ(timers.expire(t + 1140s, 0), std::vector<A>{A::ZeroKeys});
    timers.stop();
    EXPECT_EQ(timers.nextDeadline(), std::nullopt);
}

TEST(AllowedIps, LongestPrefixWinsAndPrefixesMove)
{
    AllowedIps table;
    table.insert(*IpPrefix::parse("0.0.0.0/0"), 1);
    table.insert(*IpPrefix::parse("10.0.0.0/8"), 2);
    table.insert(*IpPrefix::parse("10.1.2.3/24"), 3); // stored masked
    table.insert(*IpPrefix::parse("fd00::/8"), 2);
    struct Case {
        const char* address;
        AllowedIps::PeerId peer;
    };
    // The /24 was given with host bits and must still match all of 10.1.2.x. The IPv4 default
    // route does not cover IPv6, so 2001:db8::1 finds no peer, while an IPv4-mapped address is
    // looked up as IPv4.
    for (const Case& c : {Case{"10.1.2.99", 3}, Case{"10.9.9.9", 2}, Case{"192.168.1.1", 1}, Case{"fd12::1", 2},
                          Case{"2001:db8::1", AllowedIps::none}, Case{"::ffff:10.1.2.1", 3}})
        EXPECT_EQ(table.lookup(*IpAddress::parse(c.address)), c.peer) << c.address;
    // A prefix has one owner, so inserting it again takes it away from peer 2.
    table.insert(*IpPrefix::parse("10.0.0.0/8"), 3);
    EXPECT_EQ(table.lookup(*IpAddress::parse("10.9.9.9")), 3u);
    // Removes both the /24 and the /8 that peer 3 took over, which leaves only the default route
    // for 10.1.2.99. Peer 2 keeps just fd00::/8.
    table.removePeer(3);
    EXPECT_EQ(table.lookup(*IpAddress::parse("10.1.2.99")), 1u);
    EXPECT_EQ(table.prefixesOf(2).size(), 1u);
}

TEST(IpAddress, ParseAndFormat)
{
    struct Case {
        const char* text;
        const char* formatted; // nullptr: refused
    };
    const std::vector<Case> cases = {
        {"1.2.3.4", "1.2.3.4"},
        {"0.0.0.0", "0.0.0.0"},
        {"01.2.3.4", nullptr},
        {"1.2.3.256", nullptr},
        {"1.2.3", nullptr},
        {"1.2.3.4.5", nullptr},
        {"", nullptr},
        {"::", "::"},
        {"::1", "::1"},
        {"2001:DB8:0:0:0:0:0:1", "2001:db8::1"},
        {"2001:db8:0:1:0:0:0:1", "2001:db8:0:1::1"},
        {"2001:0:0:1:0:0:0:1", "2001:0:0:1::1"},
        {"1:0:0:2:0:0:0:3", "1:0:0:2::3"},
        {"1:2:3:4:5:6:7:8", "1:2:3:4:5:6:7:8"},
        {"1:2:3:4:5:6:0:8", "1:2:3:4:5:6:0:8"},
        {"::ffff:1.2.3.4", "::ffff:1.2.3.4"},
        {"64:ff9b::1.2.3.4", "64:ff9b::102:304"},
        {"fe80::1%eth0", "fe80::1%eth0"},
        {"fe80::1%", nullptr},
        {"1.2.3.4%eth0", nullptr},
        {"1::2::3", nullptr},
        {"1:2:3:4:5:6:7:8:9", nullptr},
        {"1:2:3:4:5:6:7::8", nullptr},
        {"12345::1", nullptr},
        {":1::2", nullptr},
        {"1::2:", nullptr},
        {"::1.2.3.4.5", nullptr},
        {"g::1", nullptr},
    };
    for (const auto& c : cases) {
        auto a = IpAddress::parse(c.text);
        if (!c.formatted) {
            // The streamed text is evaluated only when the check fails, that is when a holds an
            // address, so the dereference is valid there.
            EXPECT_FALSE(a) << c.text << " -> " << a->toString();
            continue;
        }
        ASSERT_TRUE(a) << c.text;
        EXPECT_EQ(a->toString(), c.formatted) << c.text;
    }
    EXPECT_FALSE(IpPrefix::parse("10.0.0.0/08"));
    EXPECT_FALSE(IpPrefix::parse("10.0.0.0/+8"));
    EXPECT_FALSE(IpPrefix::parse("10.0.0.0/"));
    EXPECT_EQ(IpPrefix::parse("fd00::1/129"), std::nullopt);
    EXPECT_EQ(IpPrefix::parse("10.1.2.3/0")->masked().toString(), "0.0.0.0/0");
    // 33 bits are the first two groups and one bit of the third, so 8002 keeps only its top bit
    // and becomes 8000.
    EXPECT_EQ(IpPrefix::parse("fd00:1:8002:3::/33")->masked().toString(), "fd00:1:8000::/33");
    EXPECT_EQ(IpEndpoint::parse("[fd00::1]:51820")->toString(), "[fd00::1]:51820");
    // Without brackets the last group could belong to the address as well as be a port, so the
    // form is refused.
    EXPECT_FALSE(IpEndpoint::parse("fd00::1:51820"));
    EXPECT_FALSE(IpEndpoint::parse("1.2.3.4:65536"));
}

TEST(Logger, PrefixAndLevel)
{
    std::vector<std::string> lines;
    // Copies each line into a string, because the view need not outlive the call.
    auto sink = [&lines](std::string_view l) { lines.emplace_back(l); };
    Logger errors(LogLevel::Error, sink);
    errors.error("kaputt");
    errors.verbose("details");
    Logger silent(LogLevel::Silent, sink);
    silent.error("nichts");
    Logger verbose(LogLevel::Verbose, sink);
    verbose.verbose("alles");
    // All three loggers share one sink, so the two lines also prove what was dropped: verbose
    // output at the error level, and even errors at the silent level.
    EXPECT_EQ(lines, (std::vector<std::string>{"wg: kaputt", "wg: alles"}));
}
