/*
 * Runs one literal device dump through the two DeviceText parsers and compares the results with
 * values worked out by hand. The peers test passes in a fixed current time, so the handshake age
 * does not depend on the clock of the machine. The endpoints test reads the same text as a map
 * from public key to address, so a change to the dump affects both tests.
 */
#include "tunnel/DeviceText.h"

#include <gtest/gtest.h>

namespace wg {
namespace {

using namespace std::chrono;

// A public_key line opens a peer and the lines after it belong to that peer. The line without an
// equals sign must be passed over without ending the parse, since the bb and cc peers follow it.
const char* const deviceText = "listen_port=51820\n"
                               "endpoint=9.9.9.9:1\n" // before any peer: ignored
                               "public_key=aa00000000000000000000000000000000000000000000000000000000000000\n"
                               "endpoint=203.0.113.5:51820\n"
                               "last_handshake_time_sec=1700000000\n"
                               "last_handshake_time_nsec=900000000\n"
                               "tx_bytes=1234\n"
                               "rx_bytes=5678\n"
                               "persistent_keepalive_interval=25\n"
                               "allowed_ip=10.0.0.0/24\n"
                               "no equals sign here\n"
                               "public_key=bb00000000000000000000000000000000000000000000000000000000000000\n"
                               "endpoint=[::ffff:198.51.100.7]:4500\n"
                               "last_handshake_time_sec=0\n"
                               "last_handshake_time_nsec=0\n"
                               "tx_bytes=0\n"
                               "rx_bytes=0\n"
                               "persistent_keepalive_interval=0\n"
                               "public_key=cc00000000000000000000000000000000000000000000000000000000000000\n";

TEST(DeviceTextTest, PeersCarryTrafficKeepaliveAndHandshakeAge)
{
    // 10.5 s after the handshake at …00.9: the age truncates to 10.
    const auto now = system_clock::time_point(seconds(1700000011) + milliseconds(400));
    const auto peers = DeviceText::peers(deviceText, now);
    // Stops the test here on a wrong count, because the indexing below would run past the end.
    ASSERT_EQ(peers.size(), 3u);
    EXPECT_EQ(peers[0].publicKey.substr(0, 2), "aa");
    EXPECT_EQ(peers[0].endpoint, "203.0.113.5:51820");
    EXPECT_EQ(peers[0].lastHandshake, 1700000000);
    // Shows that the nanoseconds count: from the whole seconds alone the age would be 11.4 s and
    // come out as 11.
    EXPECT_EQ(peers[0].handshakeAgeSeconds, 10);
    EXPECT_EQ(peers[0].txBytes, 1234);
    EXPECT_EQ(peers[0].rxBytes, 5678);
    EXPECT_EQ(peers[0].keepaliveSeconds, 25);

    EXPECT_EQ(peers[1].lastHandshake, 0);
    // A handshake time of zero means there was none, reported as -1 and not as an age counted from
    // 1970.
    EXPECT_EQ(peers[1].handshakeAgeSeconds, -1);
    // The peer list keeps the endpoint as the device wrote it, while the endpoints map turns it
    // into plain IPv4.
    EXPECT_EQ(peers[1].endpoint, "[::ffff:198.51.100.7]:4500");

    // A peer with nothing but its key.
    EXPECT_EQ(peers[2].endpoint, "");
    EXPECT_EQ(peers[2].handshakeAgeSeconds, -1);
}

TEST(DeviceTextTest, EndpointsByKeyTakeMappedAddressesAsIpv4)
{
    const auto endpoints = DeviceText::endpoints(deviceText);
    // Entries exist for aa and bb; cc has no endpoint line and gets no entry.
    ASSERT_EQ(endpoints.size(), 2u);
    const auto& b = endpoints.at("bb00000000000000000000000000000000000000000000000000000000000000");
    EXPECT_EQ(b.toString(), "198.51.100.7:4500");
    EXPECT_TRUE(endpoints.count("cc00000000000000000000000000000000000000000000000000000000000000") == 0);
}

} // namespace
} // namespace wg
