#include "Services/Tunnel/Store/TunnelRecord.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

namespace {

const TunnelConfigSummary summary{"vpn.example.org:51820", {"10.8.0.2/32"}, {"10.8.0.0/24"}, {}, {}};

QJsonObject json(const TunnelRecord& record)
{
    return QJsonDocument::fromJson(*record.encoded()).object();
}

TEST(TunnelRecordTest, JsonFormWritesOnlyWhatIsPresent)
{
    EXPECT_EQ(*TunnelRecord{}.encoded(), QByteArray(R"({"mode":"automatic"})"));

    const TunnelRecord full{TunnelMode::always, QString("home.conf"), summary,
                            TunnelLastConnection{Date::fromSecondsSinceReference(100), NetworkKind::cellular}};
    const QJsonObject object = json(full);
    EXPECT_EQ(object.keys(), (QStringList{"fileName", "lastConnection", "mode", "summary"}));
    EXPECT_EQ(object.value("mode").toString(), "always");
    EXPECT_EQ(object.value("lastConnection").toObject().value("date").toDouble(), 100.0);
    EXPECT_EQ(object.value("lastConnection").toObject().value("via").toString(), "cellular");
    EXPECT_EQ(object.value("summary").toObject().value("dns").toArray().size(), 0);
    EXPECT_EQ(TunnelRecord::decode(full.encoded()), full);

    const TunnelRecord epoch{TunnelMode::off, std::nullopt, std::nullopt,
                             TunnelLastConnection{Date::fromUnixSeconds(0), NetworkKind::wifi}};
    EXPECT_EQ(json(epoch).value("lastConnection").toObject().value("date").toDouble(), -978307200.0);
    EXPECT_EQ(TunnelRecord::decode(epoch.encoded()), epoch);
    const TunnelRecord fraction{
        TunnelMode::automatic, std::nullopt, std::nullopt,
        TunnelLastConnection{Date::fromSecondsSinceReference(786543210.123456), NetworkKind::other}};
    EXPECT_EQ(TunnelRecord::decode(fraction.encoded()), fraction);
}

TEST(TunnelRecordTest, DecodeForgivesEachFieldOnItsOwn)
{
    const QByteArray summaryJson = R"({"endpoint":"vpn.example.org:51820","addresses":["10.8.0.2/32"],)"
                                   R"("allowedIPs":["10.8.0.0/24"]})";
    const struct {
        std::optional<QByteArray> stored;
        TunnelRecord expected;
    } rows[] = {
        {std::nullopt, TunnelRecord{}},
        {QByteArray(), TunnelRecord{}},
        {QByteArray("not json"), TunnelRecord{}},
        {QByteArray(R"(["always"])"), TunnelRecord{}},
        {QByteArray(R"({"mode":"Always"})"), TunnelRecord{}},
        {QByteArray(R"({"mode":3,"fileName":"a.conf"})"), TunnelRecord{TunnelMode::automatic, QString("a.conf")}},
        {QByteArray(R"({"mode":"off","fileName":7,"unknown":true})"), TunnelRecord{TunnelMode::off}},
        {QByteArray(R"({"mode":"always","summary":)") + summaryJson + "}",
         TunnelRecord{TunnelMode::always, std::nullopt, summary}},
        {QByteArray(R"({"mode":"always","fileName":"a.conf","summary":{"dns":"x"}})"),
         TunnelRecord{TunnelMode::always, QString("a.conf")}},
        {QByteArray(R"({"mode":"always","lastConnection":{"date":"yesterday","via":"wifi"}})"),
         TunnelRecord{TunnelMode::always}},
        {QByteArray(R"({"mode":"always","lastConnection":{"date":5,"via":"satellite"}})"),
         TunnelRecord{TunnelMode::always}},
        {QByteArray(R"({"mode":"always","lastConnection":{"date":5}})"), TunnelRecord{TunnelMode::always}},
        {QByteArray(R"({"mode":"always","lastConnection":{"date":5,"via":"ethernet"}})"),
         TunnelRecord{TunnelMode::always, std::nullopt, std::nullopt,
                      TunnelLastConnection{Date::fromSecondsSinceReference(5), NetworkKind::ethernet}}},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(TunnelRecord::decode(row.stored), row.expected) << row.stored.value_or("<absent>").toStdString();
    }
}

TEST(TunnelRecordTest, ConfigurationAndReconcile)
{
    const TunnelRecord nameOnly{TunnelMode::always, QString("a.conf")};
    EXPECT_FALSE(nameOnly.hasConfiguration());
    EXPECT_TRUE(TunnelRecord(TunnelMode::off, std::nullopt, summary).hasConfiguration());

    const TunnelLastConnection last{Date::fromSecondsSinceReference(1), NetworkKind::wifi};
    const TunnelRecord full{TunnelMode::always, QString("a.conf"), summary, last};
    EXPECT_EQ(full.reconciled(true), full);
    EXPECT_EQ(full.reconciled(false), TunnelRecord{TunnelMode::always});
    EXPECT_EQ(nameOnly.reconciled(false), TunnelRecord{TunnelMode::always});
    const TunnelRecord lastOnly{TunnelMode::off, std::nullopt, std::nullopt, last};
    EXPECT_EQ(lastOnly.reconciled(false), lastOnly);
}

TEST(TunnelRecordTest, AnUnwritableDateFailsTheEncoding)
{
    const TunnelRecord broken{TunnelMode::always, QString("a.conf"), summary,
                              TunnelLastConnection{Date::fromSecondsSinceReference(std::nan("")), NetworkKind::wifi}};
    EXPECT_EQ(broken.encoded(), std::nullopt);
}

TEST(NetworkKindTest, RawValuesAndLabels)
{
    const struct {
        NetworkKind kind;
        const char* raw;
        const char* label;
    } rows[] = {{NetworkKind::wifi, "wifi", "WLAN"},
                {NetworkKind::ethernet, "ethernet", "Ethernet"},
                {NetworkKind::cellular, "cellular", "Mobilfunk"},
                {NetworkKind::other, "other", "Netzwerk"}};
    for (const auto& row : rows) {
        EXPECT_EQ(NetworkKinds::rawValue(row.kind), row.raw);
        EXPECT_EQ(NetworkKinds::label(row.kind), row.label);
        EXPECT_EQ(NetworkKinds::fromRawValue(row.raw), row.kind);
    }
    EXPECT_EQ(NetworkKinds::fromRawValue("WiFi"), std::nullopt);
}

} // namespace
