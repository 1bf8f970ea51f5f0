#include "Services/Tunnel/Common/TunnelParseResult.h"
#include "Services/Tunnel/Controller/TunnelReresolveResult.h"
#include "Services/Tunnel/Controller/TunnelStatus.h"

#include "AppCore/JsonWriter.h"

#include <gtest/gtest.h>

namespace {

const QString unexpected = QStringLiteral("Unerwartete Antwort des Tunnel-Moduls.");
const QString generic = QString::fromUtf8("Die Datei ist keine gültige WireGuard-Konfiguration.");

TEST(TunnelParseResultTest, DecodesTheCheckReply)
{
    const TunnelConfigSummary full{"vpn.example.org:51820",
                                   {"10.8.0.2/32"},
                                   {"10.8.0.0/24", "192.168.1.0/24"},
                                   {"10.8.0.1"},
                                   {QString::fromUtf8("Zeile 7: \u201eMTU\u201c wird ignoriert")}};
    const struct {
        const char* reply;
        TunnelParseResult expected;
    } rows[] = {
        {R"({"ok":true,"summary":{}})", TunnelParseResult::valid({})},
        {R"({"ok":true,"summary":{"endpoint":"vpn.example.org:51820","addresses":["10.8.0.2/32"],)"
         R"("allowedIPs":["10.8.0.0/24","192.168.1.0/24"],"dns":["10.8.0.1"],)"
         R"("warnings":["Zeile 7: \u201eMTU\u201c wird ignoriert"],"extra":1}})",
         TunnelParseResult::valid(full)},
        {R"({"ok":true,"summary":{"endpoint":null,"dns":null}})", TunnelParseResult::valid({})},
        {R"({"ok":true,"summary":{},"error":"ignored"})", TunnelParseResult::valid({})},
        {R"({"ok":true})", TunnelParseResult::invalid(generic)},
        {R"({"ok":true,"summary":null})", TunnelParseResult::invalid(generic)},
        {R"({"ok":false})", TunnelParseResult::invalid(generic)},
        {R"({"ok":false,"error":"kein [Peer]-Abschnitt"})", TunnelParseResult::invalid("kein [Peer]-Abschnitt")},
        {R"({"ok":false,"error":"Zeile 3: PrivateKey: ungültig","summary":{}})",
         TunnelParseResult::invalid("Zeile 3: PrivateKey: ungültig")},
        // Unreadable replies.
        {R"({"error":"x"})", TunnelParseResult::invalid(unexpected)},
        {R"({"ok":"true","summary":{}})", TunnelParseResult::invalid(unexpected)},
        {R"({"ok":true,"summary":{"dns":"10.8.0.1"}})", TunnelParseResult::invalid(unexpected)},
        {R"({"ok":true,"summary":{"dns":["10.8.0.1",null]}})", TunnelParseResult::invalid(unexpected)},
        {R"({"ok":true,"summary":[]})", TunnelParseResult::invalid(unexpected)},
        {R"({"ok":false,"error":3})", TunnelParseResult::invalid(unexpected)},
        {"", TunnelParseResult::invalid(unexpected)},
        {"null", TunnelParseResult::invalid(unexpected)},
        {"[]", TunnelParseResult::invalid(unexpected)},
        {R"({"ok":true,"summary":{}} trailing)", TunnelParseResult::invalid(unexpected)},
    };
    for (const auto& row : rows) {
        const TunnelParseResult got = TunnelParseResult::decode(QByteArray(row.reply));
        EXPECT_EQ(got, row.expected) << row.reply << " -> " << got.message().toStdString();
    }
}

TEST(TunnelConfigSummaryTest, EncodesAllKeysAndReadsBack)
{
    for (const TunnelConfigSummary& summary :
         {TunnelConfigSummary{}, TunnelConfigSummary{"[fd00::1]:51820",
                                                     {"10.8.0.2/32", "fd00::2/128"},
                                                     {"0.0.0.0/0"},
                                                     {},
                                                     {QString::fromUtf8("Zeile 2: ä")}}}) {
        JsonWriter writer;
        summary.write(writer);
        const std::optional<QByteArray> bytes = writer.finish();
        ASSERT_TRUE(bytes);
        const QJsonObject object = QJsonDocument::fromJson(*bytes).object();
        EXPECT_EQ(object.keys(), (QStringList{"addresses", "allowedIPs", "dns", "endpoint", "warnings"}));
        EXPECT_TRUE(object.value("dns").isArray());
        EXPECT_EQ(TunnelConfigSummary::fromJson(object), summary);
    }
    EXPECT_EQ(QByteArray(*[] {
                  JsonWriter w;
                  TunnelConfigSummary{}.write(w);
                  return w.finish();
              }()),
              QByteArray(R"({"endpoint":"","addresses":[],"allowedIPs":[],"dns":[],"warnings":[]})"));
}

TEST(TunnelStatusTest, DecodesStatusReplies)
{
    EXPECT_EQ(TunnelStatus::decode(QByteArray(R"({"up":false})")), TunnelStatus::stopped());

    const TunnelStatus failing = TunnelStatus::decode(QByteArray(R"({"up":true,"error":"kaputt"})"));
    EXPECT_TRUE(failing.up);
    EXPECT_TRUE(failing.peers.isEmpty());
    EXPECT_EQ(failing.error, "kaputt");

    const TunnelStatus nullPeers = TunnelStatus::decode(QByteArray(R"({"up":true,"peers":null})"));
    EXPECT_TRUE(nullPeers.up);
    EXPECT_TRUE(nullPeers.peers.isEmpty());

    const TunnelStatus full = TunnelStatus::decode(QByteArray(
        R"({"up":true,"peers":[{"publicKey":"ab","endpoint":"203.0.113.7:51820","lastHandshakeUnix":500,)"
        R"("handshakeAgeSeconds":3,"rxBytes":1000,"txBytes":20,"keepaliveSeconds":25},)"
        R"({"endpoint":"x:1","lastHandshakeUnix":0,"rxBytes":24}],"forwardConnections":2,"udpForeignDropped":0})"));
    ASSERT_EQ(full.peers.size(), 2);
    EXPECT_EQ(full.peers[0], (TunnelStatus::Peer{"203.0.113.7:51820", 500, 3, 1000, 20}));
    EXPECT_EQ(full.peers[1].handshakeAgeSeconds, 0); // absent reads as 0, not -1
    EXPECT_EQ(full.rxBytes(), 1024);
    EXPECT_EQ(full.lastHandshake(), Date::fromUnixSeconds(500));

    // A peer without a handshake time counts as 0.
    const TunnelStatus noHandshake =
        TunnelStatus::decode(QByteArray(R"({"up":true,"peers":[{"rxBytes":5},{"lastHandshakeUnix":0}]})"));
    EXPECT_EQ(noHandshake.lastHandshake(), std::nullopt);
    EXPECT_EQ(noHandshake.rxBytes(), 5);
    EXPECT_EQ(TunnelStatus::stopped().rxBytes(), 0);
    EXPECT_EQ(TunnelStatus::stopped().lastHandshake(), std::nullopt);

    for (const char* bad : {R"({"up":true,"peers":[{"rxBytes":"5"}]})", R"({"up":true,"peers":[{"rxBytes":1.5}]})",
                            R"({"up":true,"peers":[null]})", R"({"up":"yes"})", R"({"up":true,"error":1})",
                            R"({"peers":{}})", "", "null", "garbled{"}) {
        EXPECT_EQ(TunnelStatus::decode(QByteArray(bad)), TunnelStatus::stopped()) << bad;
    }
    // Counters that would add up beyond 64 bits stop at the largest value.
    EXPECT_EQ(
        TunnelStatus::decode(QByteArray(R"({"peers":[{"rxBytes":9223372036854775807},{"rxBytes":5}]})")).rxBytes(),
        std::numeric_limits<qint64>::max());
    // Whole numbers up to the signed 64-bit limit are read.
    EXPECT_EQ(TunnelStatus::decode(QByteArray(R"({"peers":[{"rxBytes":9223372036854775807}]})")).rxBytes(),
              std::numeric_limits<qint64>::max());
}

TEST(TunnelReresolveResultTest, DecodesReresolveReplies)
{
    EXPECT_EQ(TunnelReresolveResult::decode(QByteArray("{}")), TunnelReresolveResult{});
    EXPECT_EQ(TunnelReresolveResult::decode(QByteArray(R"({"updates":[],"error":"Tunnel nicht gestartet"})")),
              (TunnelReresolveResult{{}, QString("Tunnel nicht gestartet")}));
    EXPECT_EQ(TunnelReresolveResult::decode(
                  QByteArray(R"({"updates":[{"host":"home.example.org","ip":"198.51.100.4","changed":true},)"
                             R"({"host":"b","ip":"::1","changed":false}]})")),
              (TunnelReresolveResult{{{"home.example.org", "198.51.100.4", true}, {"b", "::1", false}}, std::nullopt}));
    const TunnelReresolveResult unreadable{{}, unexpected};
    for (const char* bad :
         {R"({"updates":[{"host":"a","ip":"1.2.3.4"}]})", R"({"updates":[{"host":"a","ip":"1.2.3.4","changed":null}]})",
          R"({"updates":[{"host":"a","ip":"1.2.3.4","changed":true},{"host":"b"}]})", R"({"updates":{}})",
          R"({"error":false})", "", "[1]"}) {
        EXPECT_EQ(TunnelReresolveResult::decode(QByteArray(bad)), unreadable) << bad;
    }
}

} // namespace
