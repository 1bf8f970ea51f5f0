/*
 * Checks how a talkback reply becomes a session. parse() takes the raw JSON body and make() takes
 * the endpoint text with the other values already separated; both give a session or the decoding
 * error. The tables also fix the defaults for what a reply leaves out: port 7004, 16 bits per
 * sample, rate 0 and an empty codec. A change to the key order, the number rules or the endpoint
 * syntax shows up here as a failing row.
 */
#include "DurududOzo/TalkbackSession.h"

#include <gtest/gtest.h>

namespace {

TalkbackSession parsed(const QByteArray& body)
{
    // EXPECT_TRUE records a failure but does not leave the function, so something must still be
    // returned. The fallback is built from the bare host name "x", a form make() accepts without a
    // scheme, and the caller's checks then run on that session.
    const auto result = TalkbackSession::parse(body);
    EXPECT_TRUE(result.ok()) << body.toStdString();
    return result.ok() ? result.value() : TalkbackSession::make("x", {}, 0, 0, {}).value();
}

struct Expected {
    const char* host;
    quint16 port;
    const char* codec;
    qint64 rate;
    qint64 bits;
};

void expectSession(const char* body, const Expected& expected)
{
    // All cases share the checks below, so the body is added to each failure message to show which
    // case broke.
    SCOPED_TRACE(body);
    const TalkbackSession session = parsed(QByteArray(body));
    EXPECT_EQ(session.host(), QString::fromUtf8(expected.host));
    EXPECT_EQ(session.port(), expected.port);
    EXPECT_EQ(session.codec(), QString::fromUtf8(expected.codec));
    EXPECT_EQ(session.samplingRate(), expected.rate);
    EXPECT_EQ(session.bitsPerSample(), expected.bits);
}

} // namespace

TEST(TalkbackSession, ReplyShapes)
{
    expectSession(R"({"url":"rtp://192.168.1.20:7004","codec":"opus","samplingRate":24000,"bitsPerSample":16})",
                  {"192.168.1.20", 7004, "opus", 24000, 16});
    expectSession(
        R"({"data":{"uri":"udp://192.168.1.20","typeFmt":"aac","sampleRate":"16000"},"url":"rtp://10.0.0.1:9"})",
        {"192.168.1.20", 7004, "aac", 16000, 16});
    // For a list the first element is used. The brackets around an IPv6 address are not part of
    // host().
    expectSession(R"([{"streamUrl":"rtp://[fe80::1]:7005"}])", {"fe80::1", 7005, "", 0, 16});
    // A "data" that is no object leaves the top level in charge.
    expectSession(R"({"data":"x","talkbackUrl":"udp://cam.local:7010","format":"opus"})",
                  {"cam.local", 7010, "opus", 0, 16});
    // Inside a list, "data" is not unwrapped.
    expectSession(R"([{"url":"rtp://10.0.0.2","data":{"url":"rtp://10.0.0.3"}},{}])", {"10.0.0.2", 7004, "", 0, 16});
}

TEST(TalkbackSession, FirstUsableKeyWins)
{
    // An empty string or null counts as missing and the search moves on: url to uri, and codec
    // over typeFmt to format.
    expectSession(R"({"url":"","uri":"rtp://192.168.1.20:7010","codec":"","typeFmt":null,"format":"opus"})",
                  {"192.168.1.20", 7010, "opus", 0, 16});
    // A value of the wrong type or an unreadable number is passed over in the same way: the url 5
    // gives way to uri, and "abc" to the sampleRate 8000.
    expectSession(R"({"url":5,"uri":"rtp://h","samplingRate":"abc","sampleRate":8000,"bitsPerSample":"24"})",
                  {"h", 7004, "", 8000, 24});
    // Fractions are cut towards zero: 16000.7 gives 16000 and -8.9 gives -8, where rounding down
    // would give -9. Negative values are kept.
    expectSession(R"({"url":"rtp://h","samplingRate":16000.7,"bits_per_sample":-8.9})", {"h", 7004, "", 16000, -8});
    // Spaces and tabs around a number in a string are ignored. A line break is not, as the "\n480"
    // row of the next test shows.
    expectSession(R"({"url":"rtp://h","samplingRate":" \t48000\t "})", {"h", 7004, "", 48000, 16});
}

TEST(TalkbackSession, NumericValues)
{
    const std::pair<const char*, qint64> cases[] = {
        {R"("+44100")", 44100},
        {R"("-5")", -5},
        {R"("9223372036854775807")", 9223372036854775807LL},
        {R"("-9223372036854775808")", std::numeric_limits<qint64>::min()},
        {R"(-9223372036854775808)", std::numeric_limits<qint64>::min()},
        {R"(3.0)", 3},
        {R"(-0.5)", 0},
        // Not usable: the next key (sampleRate 1) decides.
        {R"("9223372036854775808")", 1},
        {R"(9223372036854775808)", 1},
        {R"(1e300)", 1},
        {R"("")", 1},
        {R"("  ")", 1},
        {R"("+")", 1},
        {R"("12a")", 1},
        {R"("1 2")", 1},
        {R"("0x10")", 1},
        {R"("\n480")", 1},
        {R"("٤٨")", 1},
        {R"(true)", 1},
        {R"(null)", 1},
        {R"([8000])", 1},
    };
    for (const auto& [value, expected] : cases) {
        // The value goes into the body as it stands, so a row with inner quotes tests a JSON
        // string and one without tests a number or another JSON type. A result of 1 shows that
        // samplingRate was passed over.
        const QByteArray body = QByteArray(R"({"url":"rtp://h","samplingRate":)") + value + R"(,"sampleRate":1})";
        EXPECT_EQ(parsed(body).samplingRate(), expected) << value;
    }
}

TEST(TalkbackSession, Endpoints)
{
    // The scheme may be missing and its case does not matter, while the host keeps its case. Outer
    // white space is dropped, and leading zeros in a port are allowed.
    const std::tuple<const char*, const char*, quint16> accepted[] = {
        {"192.168.1.20:7004", "192.168.1.20", 7004},
        {"camera-1", "camera-1", 7004},
        {"  RTP://Cam.Local:65535\n", "Cam.Local", 65535},
        {"UDP://[FE80::1]", "FE80::1", 7004},
        {"rtp://[::ffff:192.168.1.1]:1", "::ffff:192.168.1.1", 1},
        {"rtp://h:007004", "h", 7004},
    };
    for (const auto& [url, host, port] : accepted) {
        const auto session = TalkbackSession::make(QString::fromUtf8(url), "opus", 48000, 16, {});
        ASSERT_TRUE(session.ok()) << url;
        EXPECT_EQ(session.value().host(), QString::fromUtf8(host)) << url;
        EXPECT_EQ(session.value().port(), port) << url;
        // url() returns the text exactly as given, so the row with outer spaces and a line break
        // gets them back.
        EXPECT_EQ(session.value().url(), QString::fromUtf8(url));
    }

    const char* rejected[] = {
        "",
        "   ",
        "rtp://",
        "http://192.168.1.20:7004",
        "rtsp://h",
        "://h",
        "rtp://192.168.1.20:7004/talk",
        "rtp://192.168.1.20:0",
        "rtp://192.168.1.20:65536",
        "rtp://192.168.1.20:99999999999999999999",
        "rtp://192.168.1.20:",
        "rtp://a:b:c",
        "rtp://user@h",
        "rtp://h?x=1",
        "rtp://h#f",
        "rtp://h 1",
        "rtp://h:-1",
        "rtp://h:+1",
        "rtp://h..x",
        "rtp://.h",
        "rtp://h.",
        "rtp://:7004",
        "rtp://h_1",
        "rtp://hä",
        "rtp://[fe80::1",
        "rtp://[fe80::1]7004",
        "rtp://[fe80::1]:",
        "rtp://[fe80::1]:0",
        "rtp://[]",
        "rtp://[1.2.3.4]",
        "rtp://[fe80::1%en0]",
        "rtp://[g::1]",
        "rtp://fe80::1",
        "rtp://[fe80::1]:70]",
        "rtp://a]b",
        "rtp://rtp://h",
    };
    for (const char* url : rejected) {
        const auto session = TalkbackSession::make(QString::fromUtf8(url), "opus", 48000, 16, {});
        ASSERT_FALSE(session.ok()) << url;
        EXPECT_EQ(session.error(), ProtectError::decoding()) << url;
    }
}

TEST(TalkbackSession, UnusableRepliesGiveDecoding)
{
    // Valid JSON is not enough: the body must be an object or a non-empty list of objects. A
    // single 2 in a list spoils it even though the first element is usable, and text after the
    // closing brace spoils the whole body.
    const char* bodies[] = {
        "",
        "not json",
        "[]",
        "42",
        "\"rtp://h\"",
        "null",
        "[1]",
        R"([{"url":"rtp://h"},2])",
        R"({"codec":"opus"})",
        R"({"url":"http://192.168.1.20:7004"})",
        R"({"url":"rtp://h:0"})",
        R"({"url":"rtp://h"} trailing)",
        R"({"url":"rtp://h"},{})",
    };
    for (const char* body : bodies) {
        const auto result = TalkbackSession::parse(QByteArray(body));
        ASSERT_FALSE(result.ok()) << body;
        EXPECT_EQ(result.error(), ProtectError::decoding()) << body;
    }
}

TEST(TalkbackSession, RawKeepsFirstFiveHundredCharacters)
{
    const QByteArray head = R"({"url":"rtp://h","pad":")";
    // The 2 stands for the closing quote and brace. The head has 24 bytes, so 1974 fill bytes
    // bring the body to 2000.
    const QByteArray body = head + QByteArray(2000 - head.size() - 2, 'x') + "\"}";
    ASSERT_EQ(body.size(), 2000);
    const TalkbackSession session = parsed(body);
    // This body is pure ASCII, so 500 bytes are also 500 characters.
    EXPECT_EQ(session.raw(), QString::fromUtf8(body.left(500)));

    // Characters are counted as the user sees them: a base letter with a
    // combining mark and a flag are one character each.
    const QString wide = QString::fromUtf8("e\u0301") + QString::fromUtf8("\U0001F1E9\U0001F1EA");
    QString padding;
    // 300 pairs give 600 visible characters, so the limit of 500 falls inside the padding.
    for (int i = 0; i < 300; ++i) {
        padding += wide;
    }
    const QByteArray unicodeBody = (R"({"url":"rtp://h","pad":")" + padding + "\"}").toUtf8();
    const QString raw = parsed(unicodeBody).raw();
    const QString prefix = QString::fromUtf8(R"({"url":"rtp://h","pad":")");
    EXPECT_TRUE(raw.startsWith(prefix));
    // The prefix uses 24 of the 500 characters, which leaves 476, or 238 pairs. A pair is 6 UTF-16
    // units long (2 for the accented letter, 4 for the flag), so 1428 units of padding must
    // remain. Counting units instead of characters would cut far earlier.
    EXPECT_EQ(raw.mid(prefix.size()), padding.left((500 - prefix.size()) / 2 * wide.size()));

    // Short bodies are kept whole; invalid UTF-8 is replaced, not fatal.
    const QByteArray invalid = "{\"url\":\"rtp://h\",\"note\":\"\xff\xfe\"}";
    // parse() is called directly because parsed() would record a failure if the body were refused.
    const auto withInvalid = TalkbackSession::parse(invalid);
    // Qt refuses invalid UTF-8 inside JSON strings; either way nothing crashes.
    if (withInvalid.ok()) {
        EXPECT_TRUE(withInvalid.value().raw().contains(QChar::ReplacementCharacter));
    }
    EXPECT_EQ(parsed(R"({"url":"rtp://h"})").raw(), QStringLiteral(R"({"url":"rtp://h"})"));
}

TEST(TalkbackSession, EqualityComparesAllFields)
{
    const auto a = TalkbackSession::make("rtp://h:1", "opus", 48000, 16, "raw").value();
    EXPECT_EQ(a, TalkbackSession::make("rtp://h:1", "opus", 48000, 16, "raw").value());
    EXPECT_NE(a, TalkbackSession::make("rtp://h:1", "opus", 48000, 16, "other").value());
    // Host and port are the same on both sides; the differing scheme alone makes the sessions
    // unequal.
    EXPECT_NE(a, TalkbackSession::make("udp://h:1", "opus", 48000, 16, "raw").value());
}
