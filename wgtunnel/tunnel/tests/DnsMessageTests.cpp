/*
 * Checks the DNS message code byte by byte without a network: one test compares a built query with
 * its wire form, the others parse a handmade response. That response comes from a helper whose
 * compression pointers are absolute offsets, and the failure cases damage single bytes of it.
 * Moving or resizing anything in the helper's message therefore means recomputing the pointers and
 * the offsets patched by the tests.
 */
#include "tunnel/DnsMessage.h"

#include <gtest/gtest.h>

namespace wg {
namespace {

using Bytes = std::vector<std::uint8_t>;
using Type = DnsMessage::Type;

TEST(DnsMessageTest, QueryAsksRecursivelyForOneName)
{
    // The final dot adds no label of its own: the expected bytes end the name with a single zero.
    // After the id come the recursion-desired flag (0x0100) and a count of one question; type 28
    // is AAAA and class 1 is IN.
    const auto q = DnsMessage::query(0xbeef, "cam.home.", Type::AAAA);
    ASSERT_TRUE(q);
    const Bytes expected = {0xbe, 0xef, 0x01, 0x00, 0,   1,   0,   0,   0, 0, 0,  0, 3,
                            'c',  'a',  'm',  4,    'h', 'o', 'm', 'e', 0, 0, 28, 0, 1};
    EXPECT_EQ(*q, expected);
    // Covers empty names, empty labels and labels over the limit of 63 bytes.
    const std::vector<std::string> bad = {"", ".", "a..b", ".a", std::string(64, 'x'), std::string(254, 'x')};
    for (const auto& name : bad)
        EXPECT_FALSE(DnsMessage::query(1, name, Type::A)) << name;
    // Exactly 63 bytes in a label is still allowed.
    EXPECT_TRUE(DnsMessage::query(1, std::string(63, 'x'), Type::A));
}

// An answer to "cam.home" A: a CNAME to "box.home", its A record, and an
// A record of an unrelated owner that must not count.
Bytes answer(std::uint16_t id, std::uint8_t rcode = 0)
{
    // The header takes 12 bytes and announces one question and three answers. The question follows
    // with "cam" at offset 12 and "home" at 16, and ends at 26, where the first record starts.
    Bytes m = {static_cast<std::uint8_t>(id >> 8),
               static_cast<std::uint8_t>(id),
               0x81,
               static_cast<std::uint8_t>(0x80 | rcode),
               0,
               1,
               0,
               3,
               0,
               0,
               0,
               0,
               3,
               'c',
               'a',
               'm',
               4,
               'h',
               'o',
               'm',
               'e',
               0,
               0,
               1,
               0,
               1};
    // cam.home CNAME box.home (box + pointer to "home" at offset 16)
    const Bytes cname = {0xc0, 12, 0, 5, 0, 1, 0, 0, 0, 60, 0, 6, 3, 'b', 'o', 'x', 0xc0, 16};
    // box.home A 10.0.0.7 (owner is the CNAME's target at offset 38)
    const Bytes a = {0xc0, 38, 0, 1, 0, 1, 0, 0, 0, 60, 0, 4, 10, 0, 0, 7};
    // evil.home A 6.6.6.6
    const Bytes other = {4, 'e', 'v', 'i', 'l', 0xc0, 16, 0, 1, 0, 1, 0, 0, 0, 60, 0, 4, 6, 6, 6, 6};
    // The CNAME record must come first: it starts at 26 and its data lies 12 bytes in, at offset
    // 38, which the A record's owner points to.
    m.insert(m.end(), cname.begin(), cname.end());
    m.insert(m.end(), a.begin(), a.end());
    m.insert(m.end(), other.begin(), other.end());
    return m;
}

TEST(DnsMessageTest, AnswerFollowsCnamesAndIgnoresOtherOwners)
{
    // The question is matched without regard to letter case.
    const auto r = DnsMessage::parseAnswer(answer(7), 7, "CAM.home", Type::A);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->rcode, 0);
    // The address of box.home counts because the CNAME leads there; evil.home is in the same
    // message but not on that chain.
    ASSERT_EQ(r->addresses.size(), 1u);
    EXPECT_EQ(r->addresses[0].toString(), "10.0.0.7");
    // Asked for AAAA, the A records do not count.
    EXPECT_FALSE(DnsMessage::parseAnswer(answer(7), 7, "cam.home", Type::AAAA));
    // An error code still makes a valid answer, so the caller can tell a missing name (3) from a
    // message to be ignored.
    EXPECT_EQ(DnsMessage::parseAnswer(answer(9, 3), 9, "cam.home", Type::A)->rcode, 3);
}

TEST(DnsMessageTest, ForeignOrBrokenMessagesAreNoAnswer)
{
    EXPECT_FALSE(DnsMessage::parseAnswer(answer(7), 8, "cam.home", Type::A)) << "other id";
    EXPECT_FALSE(DnsMessage::parseAnswer(answer(7), 7, "cam.other", Type::A)) << "other question";
    Bytes query = answer(7);
    // Clears the response bit, turning 0x81 into 0x01.
    query[2] &= 0x7f;
    EXPECT_FALSE(DnsMessage::parseAnswer(query, 7, "cam.home", Type::A)) << "not a response";
    Bytes cut = answer(7);
    // Leaves one byte of the last address. That record belongs to an unrelated owner, yet the
    // whole message is refused.
    cut.erase(cut.end() - 3, cut.end());
    EXPECT_FALSE(DnsMessage::parseAnswer(cut, 7, "cam.home", Type::A)) << "truncated record";
    Bytes loop = answer(7);
    loop[38] = 0xc0; // the CNAME target points at itself
    loop[39] = 38;
    EXPECT_FALSE(DnsMessage::parseAnswer(loop, 7, "cam.home", Type::A)) << "pointer loop";
    // Too short even for a header.
    EXPECT_FALSE(DnsMessage::parseAnswer(Bytes{}, 7, "cam.home", Type::A));
}

} // namespace
} // namespace wg
