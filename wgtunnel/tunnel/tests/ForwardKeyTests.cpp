/*
 * Pins the text form of forward keys, in which different spellings of one address give the same
 * key. IPv4-mapped addresses become plain IPv4 and IPv6 goes in brackets, while host names keep
 * their letter case.
 */
#include "tunnel/ForwardKey.h"

#include <gtest/gtest.h>

namespace wg {
namespace {

TEST(ForwardKeyTest, TcpKeysWriteAddressesCanonicallyAndKeepNames)
{
    const struct {
        const char* host;
        int port;
        const char* key;
    } cases[] = {
        {"10.0.0.1", 80, "tcp/10.0.0.1:80"},         {"::ffff:10.0.0.1", 80, "tcp/10.0.0.1:80"},
        {"FD00:0:0::1", 443, "tcp/[fd00::1]:443"},   {"console.lan", 443, "tcp/console.lan:443"},
        {"Console.LAN", 443, "tcp/Console.LAN:443"}, {"010.0.0.1", 80, "tcp/010.0.0.1:80"}, // not an address: a name
    };
    for (const auto& c : cases)
        EXPECT_EQ(ForwardKey::tcp(c.host, c.port), c.key) << c.host;
}

TEST(ForwardKeyTest, UdpKeysAndHostPortJoining)
{
    EXPECT_EQ(ForwardKey::udp(*IpAddress::parse("::ffff:192.168.1.2"), 5000), "udp/192.168.1.2:5000");
    EXPECT_EQ(ForwardKey::udp(*IpAddress::parse("fd00::2"), 5000), "udp/[fd00::2]:5000");
    // Joining alone brackets a host with colons and leaves its zone suffix in place.
    EXPECT_EQ(ForwardKey::joinHostPort("fe80::1%eth0", 1), "[fe80::1%eth0]:1");
    EXPECT_EQ(ForwardKey::joinHostPort("host", 65535), "host:65535");
}

} // namespace
} // namespace wg
