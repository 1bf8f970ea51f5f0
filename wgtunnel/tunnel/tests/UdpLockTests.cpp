/*
 * Checks the rule by which a UDP port belongs to one sender at a time. The tests feed sender
 * addresses to admit() and move a hand-driven clock, so the idle time of three seconds passes
 * without waiting. They cover takeover after silence, clearing by hand, and a callback that may
 * refuse a new owner.
 */
#include "tunnel/UdpLock.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>

namespace wg {
namespace {

using namespace std::chrono_literals;

// Takes address and port in host order: 0x7f000001 is 127.0.0.1.
sockaddr_in sender(std::uint32_t host, int port)
{
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(host);
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    return a;
}

struct Clock {
    std::chrono::steady_clock::time_point t{std::chrono::steady_clock::time_point{} + 100h};
    // The function returned refers to this object, so a Clock must outlive the lock that uses it
    // and must not be moved or copied in between.
    UdpLock::Clock fn()
    {
        return [this] { return t; };
    }
};

const sockaddr_in A = sender(0x7f000001, 40000);
const sockaddr_in B = sender(0x7f000001, 40001);
const sockaddr_in C = sender(0x7f000002, 40000); // same port, other address

TEST(UdpLockTest, FirstSenderOwnsUntilSilentForTheIdleTime)
{
    Clock clock;
    UdpLock lock(clock.fn());
    EXPECT_FALSE(lock.current());
    EXPECT_TRUE(lock.admit(A));
    EXPECT_TRUE(lock.admit(A));
    EXPECT_FALSE(lock.admit(B));
    EXPECT_FALSE(lock.admit(C));

    // A refused datagram does not refresh anything; A's own does.
    clock.t += 2s;
    EXPECT_TRUE(lock.admit(A));
    // A was last admitted at 2 s, so at 4.999 s it still owns the lock. At 5 s exactly three
    // seconds have passed, and B gets in.
    clock.t += 2999ms;
    EXPECT_FALSE(lock.admit(B));
    clock.t += 1ms;
    EXPECT_TRUE(lock.admit(B));
    ASSERT_TRUE(lock.current());
    EXPECT_TRUE(UdpLock::sameSender(*lock.current(), B));
    // Now A is the stranger.
    EXPECT_FALSE(lock.admit(A));
}

TEST(UdpLockTest, ClearLetsTheNextSenderInAtOnce)
{
    Clock clock;
    UdpLock lock(clock.fn());
    ASSERT_TRUE(lock.admit(A));
    lock.clear();
    EXPECT_FALSE(lock.current());
    EXPECT_TRUE(lock.admit(B));
    EXPECT_FALSE(lock.admit(A));
}

TEST(UdpLockTest, VetterIsAskedOnlyForANewOwnerAndCanRefuse)
{
    Clock clock;
    UdpLock lock(clock.fn());
    int asked = 0;
    bool verdict = false;
    const UdpLock::Vetter vet = [&](const sockaddr_in&) {
        ++asked;
        return verdict;
    };
    EXPECT_FALSE(lock.admit(A, vet));
    EXPECT_EQ(asked, 1);
    // A refused sender must not be left behind as owner.
    EXPECT_FALSE(lock.current());
    verdict = true;
    EXPECT_TRUE(lock.admit(A, vet));
    EXPECT_TRUE(lock.admit(A, vet)); // the owner is not asked again
    EXPECT_EQ(asked, 2);
    EXPECT_FALSE(lock.admit(B, vet)); // refused by time, not asked
    EXPECT_EQ(asked, 2);
    // A's silence now reaches the limit, so the callback is asked about B. Its refusal leaves A as
    // owner although its time has run out.
    clock.t += 3s;
    verdict = false;
    EXPECT_FALSE(lock.admit(B, vet)); // a foreign socket cannot take over
    ASSERT_TRUE(lock.current());
    EXPECT_TRUE(UdpLock::sameSender(*lock.current(), A));
}

} // namespace
} // namespace wg
