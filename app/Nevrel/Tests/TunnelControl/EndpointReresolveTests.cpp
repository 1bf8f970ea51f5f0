/*
 * Pins down when a stalled tunnel should resolve its endpoint's name again, and which endpoint
 * strings count as names at all. Time is passed in as an argument, so the tests step through
 * minutes of stall without waiting. Calls on one policy object must run in time order, because a
 * true answer moves the next permitted moment and lengthens the pause.
 */
#include "Services/Tunnel/Controller/EndpointReresolve.h"

#include <gtest/gtest.h>

namespace {

Date at(double seconds)
{
    return Date::fromUnixSeconds(1'700'000'000).addingSeconds(seconds);
}

// Stall time is 180 s, the first pause 60 s and the longest pause 600 s, counted from a start at
// 0.
EndpointReresolve controllerPolicy()
{
    return EndpointReresolve(at(0), 180, 60, 600);
}

TEST(EndpointReresolveTest, IsHostName)
{
    // Four numeric parts up to 255 make an address even with a leading zero or a bad port; 256, a
    // missing part or an extra dot makes a name. Blank or host-less input is neither, so it gives
    // false.
    const struct {
        const char* endpoint;
        bool expected;
    } rows[] = {
        {"router:51820", true},
        {"gateway-1:51820", true},
        {"a.b.c.d:1", true},
        {"home.example.org:51820", true},
        {"192.0.2.7:51820", false},
        {"192.0.2.7", false},
        {" 192.0.2.7:51820 ", false},
        {"\t192.0.2.7:51820", false},
        {"010.0.0.1:51820", false},
        {"192.0.2.7:abc", false},
        {"256.1.1.1:51820", true},
        {"1.2.3:51820", true},
        {"1.2.3.4.5:51820", true},
        {"1..3.4:51820", true},
        {"1.2.3.4.:51820", true},
        {"1234.1.1.1:5", true},
        {"[fd00::1]:51820", false},
        {"fd00::1", false},
        {":51820", false},
        {"", false},
        {"   ", false},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(EndpointReresolve::isHostName(QString::fromUtf8(row.endpoint)), row.expected) << row.endpoint;
    }
}

TEST(EndpointReresolveTest, PausesGrowAndAreCapped)
{
    EndpointReresolve policy = controllerPolicy();
    EXPECT_FALSE(policy.shouldReresolve(std::nullopt, at(179.9)));
    EXPECT_TRUE(policy.shouldReresolve(std::nullopt, at(180)));
    // The interval is already doubled here, yet the next true comes 60 s later, at 240: it holds
    // the pause after that one.
    EXPECT_EQ(policy.interval(), 120);
    EXPECT_FALSE(policy.shouldReresolve(std::nullopt, at(239)));
    EXPECT_TRUE(policy.shouldReresolve(std::nullopt, at(240)));
    EXPECT_EQ(policy.interval(), 240);

    // Checks every few seconds answer true at exactly these moments.
    const QList<double> expectedTrue{360, 600, 1080, 1680, 2280, 2880};
    // Doubling 480 would give 960, so 600 is kept. The wait from 600 to 1080 is still 480 s; the
    // cap first shows between 1080 and 1680.
    const QList<double> expectedInterval{480, 600, 600, 600, 600, 600};
    QList<double> trueAt;
    QList<double> intervals;
    for (double t = 245; t <= 2900; t += 5) {
        if (policy.shouldReresolve(std::nullopt, at(t))) {
            trueAt.append(t);
            intervals.append(policy.interval());
        }
    }
    EXPECT_EQ(trueAt, expectedTrue);
    EXPECT_EQ(intervals, expectedInterval);
}

TEST(EndpointReresolveTest, AHandshakeEndsTheStall)
{
    EndpointReresolve policy = controllerPolicy();
    ASSERT_TRUE(policy.shouldReresolve(std::nullopt, at(180)));
    ASSERT_TRUE(policy.shouldReresolve(std::nullopt, at(240)));
    ASSERT_TRUE(policy.shouldReresolve(std::nullopt, at(360)));
    ASSERT_TRUE(policy.shouldReresolve(std::nullopt, at(600)));

    // Even a false answer drops the grown pause back to 60 once a newer handshake is seen. The
    // next stall counts from it: 700 + 180 = 880.
    EXPECT_FALSE(policy.shouldReresolve(at(700), at(705)));
    EXPECT_EQ(policy.interval(), 60);
    EXPECT_FALSE(policy.shouldReresolve(at(700), at(879)));
    EXPECT_TRUE(policy.shouldReresolve(at(700), at(880)));
    EXPECT_EQ(policy.interval(), 120);
}

TEST(EndpointReresolveTest, ReferenceIsTheLaterOfStartAndHandshake)
{
    // A handshake from before the start is ignored.
    EndpointReresolve policy = controllerPolicy();
    EXPECT_FALSE(policy.shouldReresolve(at(-1000), at(179)));
    EXPECT_TRUE(policy.shouldReresolve(at(-1000), at(180)));

    // A reset during a stall gives the new network a full stall time.
    policy.reset(at(200));
    EXPECT_EQ(policy.since(), at(200));
    EXPECT_EQ(policy.interval(), 60);
    // Without the reset, the attempt at 180 would allow another at 240; now it is 200 + 180 = 380.
    EXPECT_FALSE(policy.shouldReresolve(std::nullopt, at(379)));
    EXPECT_TRUE(policy.shouldReresolve(std::nullopt, at(380)));

    // A clock that went back is no stall.
    EndpointReresolve back = controllerPolicy();
    // Elapsed time is negative here, so it stays below the stall time.
    EXPECT_FALSE(back.shouldReresolve(std::nullopt, at(-5000)));
}

} // namespace
