/*
 * Checks the parts of the relay protocol that need no socket: reading and writing messages,
 * accepting thumbnails, and judging whether a connection is still alive. The tests feed fixed
 * input, mostly from tables, and compare the result; times are passed in as numbers, so nothing
 * waits on a clock. Unusable input is refused as a whole or loses just the unusable field, and the
 * tables fix which of the two applies.
 */
#include "Services/Relay/RelayLiveness.h"
#include "Services/Relay/RelayMessage.h"
#include "Services/Relay/ThumbnailDataUri.h"

#include <gtest/gtest.h>

namespace {

TEST(RelayMessageTest, ReadsTheThreeMessageTypes)
{
    EXPECT_EQ(RelayMessage::parse(R"({"type":"ping"})")->type(), RelayMessage::Type::ping);
    // Extra fields of whatever type do not stop a message from being recognised.
    EXPECT_EQ(RelayMessage::parse(R"({"type":"ping","ts":5,"extra":[1]})")->type(), RelayMessage::Type::ping);
    EXPECT_EQ(RelayMessage::parse(R"({"type":"version_mismatch"})")->type(), RelayMessage::Type::versionMismatch);
    EXPECT_EQ(RelayMessage::parse(R"({"type":"trigger"})")->type(), RelayMessage::Type::trigger);
}

TEST(RelayMessageTest, IgnoresEverythingElse)
{
    // The type has to be a string with the exact spelling, inside a top-level object. So "PING", a
    // number, an array around the object and text cut off before its closing brace are all
    // refused.
    for (const char* text :
         {"", "ping", "[]", "[{\"type\":\"ping\"}]", "\"ping\"", "{}", "{\"type\":1}", "{\"type\":null}",
          "{\"type\":\"PING\"}", "{\"type\":\"pong\"}", "{\"type\":\"ping\"", "{\"kind\":\"trigger\"}"}) {
        EXPECT_FALSE(RelayMessage::parse(text)) << text;
    }
}

TEST(RelayMessageTest, ReadsTriggerFieldsAndTreatsWrongTypesAsAbsent)
{
    struct Case {
        const char* json;
        RelayTrigger expected;
    };
    // A field of the wrong type is dropped on its own and the message stays: uid 7 and ts "1500"
    // give the same trigger as a bare message. A missing webhookId reads as an empty string, while
    // the other four fields become nullopt. Fractions and negative times pass through here
    // unchanged.
    const Case cases[] = {
        {R"({"type":"trigger"})", {}},
        {R"({"type":"trigger","uid":"abc","webhookId":"door","thumbnail":"data:x","alarmName":"Ring","ts":1500})",
         {QStringLiteral("abc"), QStringLiteral("door"), QStringLiteral("data:x"), QStringLiteral("Ring"), 1500.0}},
        {R"({"type":"trigger","uid":7,"webhookId":null,"thumbnail":false,"alarmName":["x"],"ts":"1500"})", {}},
        {R"({"type":"trigger","ts":1234.5})", {std::nullopt, QString(), std::nullopt, std::nullopt, 1234.5}},
        {R"({"type":"trigger","ts":-3})", {std::nullopt, QString(), std::nullopt, std::nullopt, -3.0}},
    };
    for (const Case& c : cases) {
        const auto message = RelayMessage::parse(c.json);
        // A refused message has to end the test here, because the next line dereferences it.
        ASSERT_TRUE(message) << c.json;
        const RelayTrigger& t = message->trigger();
        EXPECT_EQ(t.uid, c.expected.uid) << c.json;
        EXPECT_EQ(t.webhookId, c.expected.webhookId) << c.json;
        EXPECT_EQ(t.thumbnail, c.expected.thumbnail) << c.json;
        EXPECT_EQ(t.alarmName, c.expected.alarmName) << c.json;
        EXPECT_EQ(t.timestampMs, c.expected.timestampMs) << c.json;
    }
}

TEST(RelayMessageTest, PongIsWrittenCompactWithTypeFirst)
{
    // The texts are compared byte for byte, so key order and missing blanks count, and the
    // 13-digit time must not turn into an exponent.
    EXPECT_EQ(RelayMessage::pong(1700000000123), QByteArray(R"({"type":"pong","ts":1700000000123})"));
    EXPECT_EQ(RelayMessage::pong(0), QByteArray(R"({"type":"pong","ts":0})"));
}

TEST(ThumbnailDataUriTest, AcceptsOnlyBase64JpegOrPngUpTo2MiB)
{
    struct Case {
        QString uri;
        bool accepted;
    };
    const QString jpegPrefix = QStringLiteral("data:image/jpeg;base64,");
    // The longest whole number of Base64 quads that fits, and one quad more.
    const qsizetype fitting = (ThumbnailDataUri::maxLength - jpegPrefix.size()) / 4 * 4;
    const QString atLimit = jpegPrefix + QString(fitting, QLatin1Char('A'));
    const QString overLimit = jpegPrefix + QString(fitting + 4, QLatin1Char('A'));
    // The division rounds down, so atLimit may lie up to three characters below the limit, and one
    // more quad is certain to pass it. The limit covers the whole URI, prefix included.
    ASSERT_LE(atLimit.size(), ThumbnailDataUri::maxLength);
    ASSERT_GT(overLimit.size(), ThumbnailDataUri::maxLength);
    // The prefix is compared without regard to case, and the payload has to be non-empty Base64
    // without blanks. It is not checked for being a real image: atLimit is nothing but the letter
    // A and still passes.
    const Case cases[] = {
        {QStringLiteral("data:image/jpeg;base64,/9j/4AAQ"), true},
        {QStringLiteral("data:image/png;base64,iVBORw0KGgo="), true},
        {QStringLiteral("DATA:IMAGE/PNG;BASE64,iVBORw0KGgo="), true},
        {atLimit, true},
        {overLimit, false},
        {QStringLiteral("data:image/jpeg;base64,"), false},
        {QStringLiteral("data:image/jpeg;base64,!!!!"), false},
        {QStringLiteral("data:image/jpeg;base64,/9j/ 4AAQ"), false},
        {QStringLiteral("data:image/jpeg;base64,/9j/4AA\u00e9"), false},
        {QStringLiteral("data:image/svg+xml;base64,PHN2Zz4="), false},
        {QStringLiteral("data:image/gif;base64,R0lGODlh"), false},
        {QStringLiteral("data:image/jpeg,rawbytes"), false},
        {QStringLiteral("data:text/html;base64,PGgxPg=="), false},
        {QStringLiteral("https://relay.example.net/thumb.jpg"), false},
        {QStringLiteral("file:///etc/passwd"), false},
        {QString(), false},
    };
    for (const Case& c : cases) {
        // Cut to 60 characters, since a failure at the limit would otherwise print the whole
        // payload.
        EXPECT_EQ(ThumbnailDataUri::isAcceptable(c.uri), c.accepted) << c.uri.left(60).toStdString();
    }
    // A missing URI and a refused one both end as nullopt; an accepted one comes back unchanged.
    EXPECT_EQ(ThumbnailDataUri::accepted(std::nullopt), std::nullopt);
    EXPECT_EQ(ThumbnailDataUri::accepted(QStringLiteral("file:///etc/passwd")), std::nullopt);
    EXPECT_EQ(ThumbnailDataUri::accepted(QStringLiteral("data:image/png;base64,iVBORw0KGgo=")),
              std::optional<QString>(QStringLiteral("data:image/png;base64,iVBORw0KGgo=")));
}

TEST(RelayLivenessTest, LimitsCountOnlyWhenStrictlyExceeded)
{
    using V = RelayLiveness::Verdict;
    // In milliseconds: 15 s from opening to the first ping, then 100 s from one ping to the next.
    const RelayLiveness::Limits limits{15'000, 100'000};
    struct Case {
        qint64 now;
        std::optional<qint64> opened;
        std::optional<qint64> lastPing;
        V expected;
    };
    const Case cases[] = {
        // Nothing known yet: nothing to check.
        {1'000'000, std::nullopt, std::nullopt, V::alive},
        // Open and unconfirmed: checked on the 10 s ticks, the socket goes at
        // the 20 s tick, the first that is more than 15 s after opening.
        {10'000, 0, std::nullopt, V::alive},
        {15'000, 0, std::nullopt, V::alive},
        {15'001, 0, std::nullopt, V::handshakeNotConfirmed},
        {20'000, 0, std::nullopt, V::handshakeNotConfirmed},
        // Confirmed: only the ping silence counts, however long ago it opened.
        {100'000, 0, 0, V::alive},
        {100'001, 0, 0, V::serverPingTimeout},
        {500'000, 0, 450'000, V::alive},
        // A ping without a recorded opening still counts.
        {200'000, std::nullopt, 50'000, V::serverPingTimeout},
    };
    for (const Case& c : cases) {
        // In the failure text -1 marks a missing time; no case uses it as a real one.
        EXPECT_EQ(RelayLiveness::check(c.now, c.opened, c.lastPing, limits), c.expected)
            << "now " << c.now << " opened " << c.opened.value_or(-1) << " ping " << c.lastPing.value_or(-1);
    }
}

} // namespace
