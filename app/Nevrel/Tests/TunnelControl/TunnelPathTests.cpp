#include "Services/Tunnel/Common/ForwardTarget.h"
#include "Services/Tunnel/Forwards/ForwardURL.h"
#include "Services/Tunnel/Policy/AllowedIPs.h"
#include "Services/Tunnel/Router/TunnelPath.h"

#include <QHash>

#include <gtest/gtest.h>

namespace {

using HC = TunnelPath::HostClass;
using Webhook = TunnelPath::Webhook;
using Talkback = TunnelPath::Talkback;

ForwardTarget target(const QString& host, int port)
{
    return *ForwardTarget::make(host, port);
}

TEST(ForwardTargetTest, ValidatesPortAndHost)
{
    EXPECT_TRUE(ForwardTarget::make("h", 1));
    EXPECT_TRUE(ForwardTarget::make("h", 65535));
    EXPECT_FALSE(ForwardTarget::make("h", 0));
    EXPECT_FALSE(ForwardTarget::make("h", 65536));
    EXPECT_FALSE(ForwardTarget::make("h", -1));
    EXPECT_FALSE(ForwardTarget::make("", 80));
    EXPECT_FALSE(ForwardTarget::make("fe80::1%en0", 80));

    // Host compared as text: usable as a cache key.
    QHash<ForwardTarget, int> cache;
    cache.insert(target("Cam.lan", 554), 1);
    cache.insert(target("cam.lan", 554), 2);
    cache.insert(target("cam.lan", 554), 3);
    EXPECT_EQ(cache.size(), 2);
    EXPECT_EQ(cache.value(target("cam.lan", 554)), 3);
}

TEST(ForwardURLTest, StreamAndApiTargets)
{
    EXPECT_EQ(ForwardURL::localHost(80), "127.0.0.1:80");

    const struct {
        const char* url;
        std::optional<ForwardTarget> expected;
    } streams[] = {
        {"rtsp://10.0.0.5:7447/abc", target("10.0.0.5", 7447)},
        {"RTSP://10.0.0.5/abc", target("10.0.0.5", 554)},
        {"rtsp://user:pw@[fd00::5]:7447/s", target("fd00::5", 7447)},
        {"rtsps://10.0.0.5:7441/abc", std::nullopt},
        {"http://10.0.0.5/abc", std::nullopt},
        {"rtsp:///nohost", std::nullopt},
        {"rtsp://10.0.0.5:0/abc", std::nullopt},
        {"not a url", std::nullopt},
    };
    for (const auto& row : streams) {
        EXPECT_EQ(ForwardURL::streamTarget(row.url), row.expected) << row.url;
    }

    const struct {
        const char* console;
        std::optional<ForwardTarget> expected;
    } apis[] = {
        {"192.168.1.1", target("192.168.1.1", 443)},
        {"192.168.1.1:7443", target("192.168.1.1", 7443)},
        {"  Console.Lan  ", target("console.lan", 443)},
        {"[fd00::1]:8443", target("fd00::1", 8443)},
        {"https://192.168.1.1/some/path?x=1", target("192.168.1.1", 443)},
        {"", std::nullopt},
        {"   ", std::nullopt},
        {"https://", std::nullopt},
        {"bad host name", std::nullopt},
    };
    for (const auto& row : apis) {
        EXPECT_EQ(ForwardURL::apiTarget(row.console), row.expected) << row.console;
    }
}

TEST(ForwardURLTest, RewriteKeepsEverythingButHostAndPort)
{
    const struct {
        const char* url;
        std::optional<QString> expected;
    } rows[] = {
        {"rtsp://user:secret@10.0.0.5:7447/stream?enableSrtp&x=%20y#frag",
         QString("rtsp://user:secret@127.0.0.1:4000/stream?enableSrtp&x=%20y#frag")},
        {"https://u:p%40ss@[fd00::1]:8443/api/v1?a=b&c=d", QString("https://u:p%40ss@127.0.0.1:4000/api/v1?a=b&c=d")},
        {"http://[::ffff:192.168.1.20]/hook", QString("http://127.0.0.1:4000/hook")},
        {"https://Cam.Example/x", QString("https://127.0.0.1:4000/x")},
        {"rtsp://10.0.0.5/s", QString("rtsp://127.0.0.1:4000/s")},
        {"mailto:someone@example.org", std::nullopt},
        {"/relative/path", std::nullopt},
        {"", std::nullopt},
        {"http://host/with space", std::nullopt},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(ForwardURL::rewrite(row.url, 4000), row.expected) << row.url;
    }
    EXPECT_EQ(TunnelPath::rewrite(QUrl("https://u:p@10.0.0.2:443/a?b=c"), 5000),
              QUrl("https://u:p@127.0.0.1:5000/a?b=c"));
    EXPECT_EQ(TunnelPath::rewrite(QUrl("mailto:x@y.z"), 5000), std::nullopt);
}

TEST(AllowedIPsTest, Covers)
{
    const struct {
        const char* host;
        QStringList prefixes;
        std::optional<bool> expected;
    } rows[] = {
        {"10.1.2.3", {"10.0.0.0/8"}, true},
        {"10.1.2.3", {"10.0.0.0/33"}, false},
        {"10.1.2.3", {"10.0.0.0/x"}, false},
        {"10.1.2.3", {"10.0.0.0/-1"}, false},
        {"10.1.2.3", {"fd00::/8"}, false},
        {"10.1.2.3", {}, false},
        {"10.1.2.3", {"10.1.2.3"}, true},
        {"10.1.2.4", {"10.1.2.3"}, false},
        {"10.1.2.3", {"10.1.2.3/"}, true},
        {"10.1.2.3", {"0.0.0.0/0"}, true},
        {"10.1.2.3", {"0.0.0.0/-0"}, true},
        {"fd00::1", {"::/0"}, true},
        {"10.1.2.3", {"10.1.2.0/+24"}, true},
        {"10.1.2.3", {"garbage", "", "/", "fe80::%en0/64", "10.0.0.0/8"}, true},
        {"host.lan", {"10.0.0.0/8"}, std::nullopt},
        {"[fd00::1]", {"fd00::/8"}, std::nullopt},
        {" 10.1.2.3", {"10.0.0.0/8"}, std::nullopt},
        {"fe80::1%en0", {"fe80::/10"}, false},
        {"::ffff:10.0.0.1", {"10.0.0.0/8"}, false},
        {"::ffff:10.0.0.1", {"::ffff:0:0/96"}, true},
        {"192.168.0.7", {"192.168.1.0/23"}, true},
        {"192.168.2.7", {"192.168.1.0/23"}, false},
        {"fd12:3456::9", {"fd12:3400::/23"}, true},
        {"fd12:3656::9", {"fd12:3400::/23"}, false},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(AllowedIPs::covers(row.host, row.prefixes), row.expected)
            << row.host << " in " << row.prefixes.join(',').toStdString();
    }
}

TEST(TunnelPathTest, Classify)
{
    const struct {
        const char* host;
        HC expected;
    } rows[] = {
        {"1.2.3.4", {HC::Kind::address, "1.2.3.4"}},
        {"[::ffff:192.168.1.10]", {HC::Kind::address, "192.168.1.10"}},
        {"[64:ff9b::a00:1]", {HC::Kind::address, "10.0.0.1"}},
        {"2002:c0a8:0101::1", {HC::Kind::address, "192.168.1.1"}},
        {"::2", {HC::Kind::address, "0.0.0.2"}},
        {"::1", {HC::Kind::address, "::1"}},
        {"::", {HC::Kind::address, "::"}},
        {"fd00::1", {HC::Kind::address, "fd00::1"}},
        {"FD00::A", {HC::Kind::address, "FD00::A"}},
        {"NAS.Local", {HC::Kind::name, "nas.local"}},
        {"1..2", {HC::Kind::name, "1..2"}},
        {"1.2.3.x", {HC::Kind::name, "1.2.3.x"}},
        {"0xg.1", {HC::Kind::name, "0xg.1"}},
        {"1.2.3.4.", {HC::Kind::numeric, {}}},
        {"010.0.0.1", {HC::Kind::numeric, {}}},
        {"0x7f.1", {HC::Kind::numeric, {}}},
        {"0x0A.0.0.1", {HC::Kind::numeric, {}}},
        {"2130706433", {HC::Kind::numeric, {}}},
        {"10.1", {HC::Kind::numeric, {}}},
        {"1.2.3.256", {HC::Kind::numeric, {}}},
        {"0x.1.2.3", {HC::Kind::numeric, {}}},
        {"fe80::1%en0", {HC::Kind::unusable, {}}},
        {"a:b", {HC::Kind::unusable, {}}},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(TunnelPath::classify(row.host), row.expected) << row.host;
    }
}

TEST(TunnelPathTest, WebhookOnTheTunnelRoute)
{
    const QStringList allowed{"192.168.1.0/24"};
    const struct {
        const char* url;
        Webhook expected;
    } rows[] = {
        {"http://192.168.1.20/hook", Webhook::forward(target("192.168.1.20", 80))},
        {"https://192.168.1.20:8443/hook", Webhook::forward(target("192.168.1.20", 8443))},
        {"https://192.168.1.20/hook", Webhook::forward(target("192.168.1.20", 443))},
        {"http://192.168.7.20/hook", Webhook::refuse()},
        {"https://192.168.7.20/hook", Webhook::refuse()},
        {"https://[fd00::5]/hook", Webhook::refuse()},
        {"https://203.0.113.5/hook", Webhook::direct()},
        {"http://203.0.113.5/hook", Webhook::refuse()},
        {"https://hooks.example.org/x?token=1", Webhook::direct()},
        {"http://hooks.example.org/x", Webhook::refuse()},
        {"https://nas.local/x", Webhook::refuse()},
        {"https://nas.local./x", Webhook::refuse()},
        {"https://NAS.LOCAL/x", Webhook::refuse()},
        {"https://local/x", Webhook::refuse()},
        {"https://notlocal/x", Webhook::direct()},
        {"https://010.0.0.1/x", Webhook::refuse()},
        {"https://2130706433/x", Webhook::refuse()},
        {"https://0x0a.0.0.1/x", Webhook::refuse()},
        {"https://10.1/x", Webhook::refuse()},
        {"https://[::ffff:192.168.1.20]/x", Webhook::forward(target("192.168.1.20", 443))},
        {"https://[::ffff:c0a8:114]/x", Webhook::forward(target("192.168.1.20", 443))},
        {"https://127.0.0.1/x", Webhook::direct()},
        {"https://user:pw@192.168.1.20:9000/x", Webhook::forward(target("192.168.1.20", 9000))},
        {"https://[fe80::1%25en0]/x", Webhook::refuse()},
        {"HTTPS://192.168.1.20/x", Webhook::forward(target("192.168.1.20", 443))},
        {"https://192.168.1.20:0/x", Webhook::refuse()},
        {"mailto:someone@example.org", Webhook::refuse()},
        {"ftp://192.168.1.20/x", Webhook::refuse()},
        {"https:///x", Webhook::refuse()},
        {"not a url", Webhook::refuse()},
    };
    for (const auto& row : rows) {
        const Webhook got = TunnelPath::webhook(row.url, ProtectRoute::tunnel, allowed);
        EXPECT_EQ(got, row.expected) << row.url << " -> " << int(got.kind);
    }
    for (const char* url : {"ftp://x/y", "http://192.168.7.20/", "garbage"}) {
        EXPECT_EQ(TunnelPath::webhook(url, ProtectRoute::direct, allowed), Webhook::direct()) << url;
    }
}

TEST(TunnelPathTest, Talkback)
{
    const QStringList allowed{"192.168.1.0/24"};
    const struct {
        const char* host;
        int port;
        Talkback expected;
    } rows[] = {
        {" 192.168.1.30 ", 7004, Talkback::forward("192.168.1.30", 7004)},
        {"\n192.168.1.30\t", 7004, Talkback::forward("192.168.1.30", 7004)},
        {"192.168.1.30", 65535, Talkback::forward("192.168.1.30", 65535)},
        {"192.168.1.30", 0, Talkback::notRouted()},
        {"192.168.1.30", 65536, Talkback::notRouted()},
        {"camera.lan", 7004, Talkback::notRouted()},
        {"10.0.0.9", 7004, Talkback::notRouted()},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(TunnelPath::talkback(row.host, row.port, ProtectRoute::tunnel, allowed), row.expected) << row.host;
        EXPECT_EQ(TunnelPath::talkback(row.host, row.port, ProtectRoute::direct, allowed), Talkback::direct());
    }
    EXPECT_EQ(TunnelPath::talkback("[fd00::7]", 7004, ProtectRoute::tunnel, {"fd00::/8"}),
              Talkback::forward("fd00::7", 7004));
    EXPECT_EQ(TunnelPath::privateRanges().size(), 6);
}

} // namespace
