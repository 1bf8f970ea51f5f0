#include "Services/Tunnel/Common/TunnelMode.h"
#include "Services/Tunnel/Policy/DirectReachability.h"
#include "Services/Tunnel/Policy/RouteDecision.h"
#include "Services/Tunnel/Policy/RouteHysteresis.h"

#include <gtest/gtest.h>

namespace {

using Mode = TunnelMode;
using Reach = DirectReachability;
constexpr ProtectRoute direct = ProtectRoute::direct;
constexpr ProtectRoute tunnel = ProtectRoute::tunnel;
const std::optional<QString> none;

TEST(TunnelModeTest, RawValuesLabelsAndOrder)
{
    EXPECT_EQ(TunnelModes::allCases, (std::array{Mode::automatic, Mode::always, Mode::off}));
    const struct {
        Mode mode;
        const char* raw;
        const char* label;
    } rows[] = {
        {Mode::automatic, "automatic", "Automatisch"}, {Mode::always, "always", "Immer"}, {Mode::off, "off", "Nie"}};
    for (const auto& row : rows) {
        EXPECT_EQ(TunnelModes::rawValue(row.mode), row.raw);
        EXPECT_EQ(TunnelModes::label(row.mode), row.label);
        EXPECT_EQ(TunnelModes::fromRawValue(row.raw), row.mode);
    }
    for (const char* raw : {"Automatic", "ALWAYS", "", " off", "never"}) {
        EXPECT_FALSE(TunnelModes::fromRawValue(raw)) << raw;
    }
}

TEST(DirectReachabilityTest, ClassifiesByExactFingerprint)
{
    const struct {
        std::optional<QString> presented;
        std::optional<QString> pinned;
        Reach expected;
    } rows[] = {
        {none, none, Reach::unreachable},
        {none, QString("AA:BB"), Reach::unreachable},
        {QString("AA:BB"), none, Reach::console},
        {QString("AA:BB"), QString(""), Reach::console},
        {QString("AA:BB"), QString("AA:BB"), Reach::console},
        {QString("AA:BB"), QString("aa:bb"), Reach::otherDevice},
        {QString("AA:BB"), QString("AABB"), Reach::otherDevice},
        {QString("AA:BB"), QString(" AA:BB"), Reach::otherDevice},
        {QString(""), QString("AA:BB"), Reach::otherDevice},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(DirectReachabilities::from(row.presented, row.pinned), row.expected)
            << row.presented.value_or("<none>").toStdString() << " / " << row.pinned.value_or("<none>").toStdString();
    }
    EXPECT_STREQ(DirectReachabilities::name(Reach::otherDevice), "otherDevice");
    EXPECT_STREQ(protectRouteName(tunnel), "tunnel");
    EXPECT_STREQ(protectRouteName(direct), "direct");
}

TEST(RouteDecisionTest, DecideFollowsTheTable)
{
    for (const Mode mode : TunnelModes::allCases) {
        for (const Reach reach : {Reach::console, Reach::otherDevice, Reach::unreachable}) {
            EXPECT_EQ(RouteDecision::decide(mode, false, reach), direct);
            const ProtectRoute expected = mode == Mode::always      ? tunnel
                                          : mode == Mode::off       ? direct
                                          : reach == Reach::console ? direct
                                                                    : tunnel;
            EXPECT_EQ(RouteDecision::decide(mode, true, reach), expected)
                << TunnelModes::rawValue(mode).toStdString() << " " << DirectReachabilities::name(reach);
        }
        EXPECT_EQ(RouteDecision::needsProbe(mode, true), mode == Mode::automatic);
        EXPECT_FALSE(RouteDecision::needsProbe(mode, false));
    }
}

TEST(RouteDecisionTest, CandidateFollowsTheTable)
{
    for (const Mode mode : TunnelModes::allCases) {
        for (const bool hasTunnel : {false, true}) {
            for (const bool answered : {false, true}) {
                for (const ProtectRoute current : {direct, tunnel}) {
                    // The configured console keeps the current route whatever else.
                    EXPECT_EQ(RouteDecision::decideCandidate(mode, hasTunnel, true, current, answered), current);
                    const ProtectRoute expected = !hasTunnel             ? direct
                                                  : mode == Mode::always ? tunnel
                                                  : mode == Mode::off    ? direct
                                                  : answered             ? direct
                                                                         : tunnel;
                    EXPECT_EQ(RouteDecision::decideCandidate(mode, hasTunnel, false, current, answered), expected);
                }
                EXPECT_EQ(RouteDecision::needsCandidateProbe(mode, hasTunnel, false),
                          mode == Mode::automatic && hasTunnel);
                EXPECT_FALSE(RouteDecision::needsCandidateProbe(mode, hasTunnel, true));
            }
        }
    }
}

TEST(RouteDecisionTest, PinRules)
{
    EXPECT_TRUE(RouteDecision::requiresConfirmedPin(true, none));
    EXPECT_TRUE(RouteDecision::requiresConfirmedPin(true, QString("")));
    EXPECT_FALSE(RouteDecision::requiresConfirmedPin(true, QString("AA")));
    EXPECT_FALSE(RouteDecision::requiresConfirmedPin(false, none));

    const struct {
        bool hasTunnel;
        bool configured;
        std::optional<QString> pinned;
        bool confirmed;
        bool expected;
    } rows[] = {
        {false, false, none, false, false},
        {true, false, none, false, true},
        {true, true, QString(""), false, true},
        {false, true, QString("AA"), false, false},
        {false, false, QString("AA"), false, true},
        {true, false, QString("AA"), true, false},
        {true, true, none, true, false},
    };
    for (const auto& r : rows) {
        EXPECT_EQ(RouteDecision::requiresFingerprintConfirmation(r.hasTunnel, r.configured, r.pinned, r.confirmed),
                  r.expected)
            << r.hasTunnel << r.configured << r.pinned.value_or("<none>").toStdString() << r.confirmed;
    }
}

TEST(RouteHysteresisTest, SwitchNeedsTwoAgreeingEvaluations)
{
    RouteHysteresis h(2);
    EXPECT_EQ(h.feed(tunnel, direct), std::nullopt);
    EXPECT_EQ(h.candidate(), tunnel);
    EXPECT_EQ(h.count(), 1);
    EXPECT_EQ(h.feed(tunnel, direct), tunnel);
    EXPECT_EQ(h.candidate(), std::nullopt);
    EXPECT_EQ(h.count(), 0);

    // An evaluation that agrees with the current route starts again.
    EXPECT_EQ(h.feed(tunnel, direct), std::nullopt);
    EXPECT_EQ(h.feed(direct, direct), std::nullopt);
    EXPECT_EQ(h.feed(tunnel, direct), std::nullopt);
    EXPECT_EQ(h.count(), 1);

    // So does a reset.
    h.reset();
    EXPECT_EQ(h.feed(tunnel, direct), std::nullopt);
    EXPECT_EQ(h.feed(tunnel, direct), tunnel);

    // A candidate that flips counts from 1 again.
    RouteHysteresis three(3);
    EXPECT_EQ(three.feed(tunnel, direct), std::nullopt);
    EXPECT_EQ(three.feed(tunnel, direct), std::nullopt);
    EXPECT_EQ(three.count(), 2);
    EXPECT_EQ(three.feed(direct, tunnel), std::nullopt);
    EXPECT_EQ(three.candidate(), direct);
    EXPECT_EQ(three.count(), 1);
}

TEST(RouteHysteresisTest, RequiredBelowOneCountsAsOne)
{
    for (const int required : {1, 0, -3}) {
        RouteHysteresis h(required);
        EXPECT_EQ(h.required(), 1);
        EXPECT_EQ(h.feed(tunnel, direct), tunnel);
        EXPECT_EQ(h.candidate(), std::nullopt);
        EXPECT_EQ(h.feed(direct, direct), std::nullopt);
    }
}

} // namespace
