/*
 * Reads the console's talkback reply and accepts it only when its link names a usable target.
 * parse() goes from bytes to JSON, picks the object to read, collects the fields under several
 * alternative key names and passes them to make(), which has endpoint() split the link into host
 * and port. Unreadable JSON, no usable object or a bad link ends as a decoding error, while a
 * missing codec or number merely gets a fallback.
 */
#include "DurududOzo/TalkbackSession.h"

#include "AppCore/JsonRead.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QTextBoundaryFinder>

#include <arpa/inet.h>
#include <netinet/in.h>

#include <array>
#include <cmath>
#include <initializer_list>
#include <limits>

namespace {

// Plain ranges, because QChar::isLetter() would also accept letters outside ASCII.
bool isAsciiLetter(QChar c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

bool isAsciiDigit(QChar c)
{
    return c >= u'0' && c <= u'9';
}

bool isEndpointCharacter(QChar c)
{
    return isAsciiLetter(c) || isAsciiDigit(c) || c == u'.' || c == u'-' || c == u':' || c == u'[' || c == u']';
}

bool isAddress(int family, QStringView text)
{
    // Only called on endpoint characters, so Latin-1 is exact.
    const QByteArray bytes = text.toLatin1();
    // Sized for IPv6, so the shorter IPv4 result fits too; only the return value matters, and 1 is
    // inet_pton's sole success.
    std::array<unsigned char, sizeof(in6_addr)> buffer{};
    return inet_pton(family, bytes.constData(), buffer.data()) == 1;
}

// Labels of ASCII letters, digits and "-", separated by single dots.
bool isHostName(QStringView text)
{
    if (text.isEmpty()) {
        return false;
    }
    // tokenize() keeps empty parts, so "a..b", ".a" and "a." all fail on an empty label.
    for (QStringView label : text.tokenize(u'.')) {
        if (label.isEmpty()) {
            return false;
        }
        for (QChar c : label) {
            if (!isAsciiLetter(c) && !isAsciiDigit(c) && c != u'-') {
                return false;
            }
        }
    }
    return true;
}

// Gives 1 to 65535, or none for empty text, a sign or any other non-digit. Leading zeros pass.
std::optional<quint16> portNumber(QStringView text)
{
    if (text.isEmpty()) {
        return std::nullopt;
    }
    int value = 0;
    for (QChar c : text) {
        if (!isAsciiDigit(c)) {
            return std::nullopt;
        }
        value = value * 10 + (c.unicode() - u'0');
        // Checked after each digit, so `value` never exceeds 655359 and cannot overflow however
        // long the text is.
        if (value > 65535) {
            return std::nullopt;
        }
    }
    if (value < 1) {
        return std::nullopt;
    }
    return static_cast<quint16>(value);
}

// A decimal integer with an optional sign and nothing else, within 64 bits.
std::optional<qint64> integerFromText(QStringView text)
{
    // Blanks are dropped only at the ends; in "- 5" the blank after the sign is no digit and
    // fails.
    while (!text.isEmpty() && (text.front() == u' ' || text.front() == u'\t')) {
        text = text.sliced(1);
    }
    while (!text.isEmpty() && (text.back() == u' ' || text.back() == u'\t')) {
        text.chop(1);
    }
    bool negative = false;
    if (!text.isEmpty() && (text.front() == u'+' || text.front() == u'-')) {
        negative = text.front() == u'-';
        text = text.sliced(1);
    }
    if (text.isEmpty()) {
        return std::nullopt;
    }
    // Accumulate the magnitude; 2^63 itself is allowed only with a minus.
    constexpr quint64 limit = quint64(1) << 63;
    quint64 magnitude = 0;
    for (QChar c : text) {
        if (!isAsciiDigit(c)) {
            return std::nullopt;
        }
        const quint64 digit = c.unicode() - u'0';
        // Tests before multiplying, so the magnitude never passes 2^63. With 922337203685477580
        // read so far, a next digit 8 gives exactly 2^63 and passes, while 9 is refused.
        if (magnitude > (limit - digit) / 10) {
            return std::nullopt;
        }
        magnitude = magnitude * 10 + digit;
    }
    if (negative) {
        // 2^63 does not fit qint64, so the minimum is returned directly instead of by negating.
        return magnitude == limit ? std::numeric_limits<qint64>::min() : -static_cast<qint64>(magnitude);
    }
    if (magnitude == limit) {
        return std::nullopt;
    }
    return static_cast<qint64>(magnitude);
}

// A number (integral, or with a fraction truncated toward zero when it fits
// 64 bits) or a numeric text; anything else is not usable.
std::optional<qint64> usableInteger(const QJsonValue& value)
{
    if (value.isString()) {
        return integerFromText(value.toString());
    }
    if (!value.isDouble()) {
        return std::nullopt;
    }
    // Taken as an integer, since a double holds every whole number exactly only up to 2^53.
    if (JsonRead::isIntegerLiteral(value)) {
        return value.toInteger();
    }
    const double d = value.toDouble();
    constexpr double limit = 9223372036854775808.0; // 2^63
    // Casting a double beyond the qint64 range is undefined, so such values are stopped here. 16.9
    // passes and becomes 16.
    if (!std::isfinite(d) || d <= -limit || d >= limit) {
        return std::nullopt;
    }
    return static_cast<qint64>(std::trunc(d));
}

// Keys are tried in the order given; an empty or unusable text does not end the search. Empty when
// no key fits.
QString firstNonEmptyText(const QJsonObject& object, std::initializer_list<const char16_t*> keys)
{
    for (const char16_t* key : keys) {
        const auto text = JsonRead::string(object, QStringView(key));
        if (text.isPresent() && !text.value.isEmpty()) {
            return text.value;
        }
    }
    return {};
}

// A missing key yields an undefined value, which usableInteger() refuses like any unusable one.
// With samplingRate "fast" and sampleRate "48000" the result is 48000; a usable 0 counts as found.
qint64 firstInteger(const QJsonObject& object, std::initializer_list<const char16_t*> keys, qint64 fallback)
{
    for (const char16_t* key : keys) {
        if (const auto number = usableInteger(object.value(QStringView(key)))) {
            return *number;
        }
    }
    return fallback;
}

// Counts graphemes, not UTF-16 units, so the cut never splits a surrogate pair or a combined
// character.
QString firstCharacters(const QString& text, int count)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    for (int i = 0; i < count; ++i) {
        // No boundary left means the text has fewer than `count` characters and is kept whole.
        if (finder.toNextBoundary() < 0) {
            return text;
        }
    }
    return text.left(finder.position());
}

// The object to read: a "data" object inside a top-level object, the
// top-level object itself, or the first element of a list of objects.
std::optional<QJsonObject> replyObject(const QJsonValue& top)
{
    if (top.isObject()) {
        const QJsonObject object = top.toObject();
        const QJsonValue data = object.value(u"data");
        // A "data" that is missing, null or a list leaves the outer object in use.
        return data.isObject() ? data.toObject() : object;
    }
    if (top.isArray()) {
        const QJsonArray list = top.toArray();
        if (list.isEmpty()) {
            return std::nullopt;
        }
        // Only the first element is read, yet a single non-object anywhere rejects the list.
        for (const QJsonValue& element : list) {
            if (!element.isObject()) {
                return std::nullopt;
            }
        }
        return list.first().toObject();
    }
    return std::nullopt;
}

} // namespace

std::optional<TalkbackSession::Endpoint> TalkbackSession::endpoint(QStringView url)
{
    QStringView authority = url.trimmed();
    if (const qsizetype separator = authority.indexOf(u"://"); separator >= 0) {
        const QString scheme = authority.first(separator).toString().toLower();
        if (scheme != u"rtp" && scheme != u"udp") {
            return std::nullopt;
        }
        authority = authority.sliced(separator + 3);
    }
    if (authority.isEmpty()) {
        return std::nullopt;
    }
    // "/", "@", "?" and "%" are not endpoint characters, so a path, even a lone trailing slash, a
    // user name, a query or an IPv6 zone fails here. The check also has to precede isAddress(),
    // which relies on it.
    for (QChar c : authority) {
        if (!isEndpointCharacter(c)) {
            return std::nullopt;
        }
    }

    Endpoint result;
    // Stays unset without a colon, which is allowed; "host:" sets it to empty text, which
    // portNumber() refuses.
    std::optional<QStringView> portText;
    if (authority.front() == u'[') {
        const qsizetype close = authority.indexOf(u']');
        if (close < 0) {
            return std::nullopt;
        }
        const QStringView host = authority.sliced(1, close - 1);
        if (!isAddress(AF_INET6, host)) {
            return std::nullopt;
        }
        result.host = host.toString();
        const QStringView rest = authority.sliced(close + 1);
        if (!rest.isEmpty()) {
            if (rest.front() != u':') {
                return std::nullopt;
            }
            portText = rest.sliced(1);
        }
    } else {
        const QList<QStringView> parts = authority.split(u':');
        // More than one colon means an IPv6 address without brackets, where the port could not be
        // told apart.
        if (parts.size() > 2) {
            return std::nullopt;
        }
        const QStringView host = parts.first();
        if (!isAddress(AF_INET, host) && !isHostName(host)) {
            return std::nullopt;
        }
        result.host = host.toString();
        if (parts.size() == 2) {
            portText = parts.at(1);
        }
    }
    // Without a port in the link, result.port keeps its initial value.
    if (portText) {
        const auto port = portNumber(*portText);
        if (!port) {
            return std::nullopt;
        }
        result.port = *port;
    }
    return result;
}

// Only the link is checked; the other values are stored as given, and m_url keeps the link
// untrimmed with its scheme.
ProtectResult<TalkbackSession> TalkbackSession::make(const QString& url, const QString& codec, qint64 samplingRate,
                                                     qint64 bitsPerSample, const QString& raw)
{
    const auto target = endpoint(url);
    if (!target) {
        return ProtectError::decoding();
    }
    TalkbackSession session;
    session.m_url = url;
    session.m_codec = codec;
    session.m_samplingRate = samplingRate;
    session.m_bitsPerSample = bitsPerSample;
    session.m_host = target->host;
    session.m_port = target->port;
    session.m_raw = raw;
    return session;
}

ProtectResult<TalkbackSession> TalkbackSession::parse(QByteArrayView body)
{
    const auto top = JsonRead::parse(body);
    if (!top) {
        return ProtectError::decoding();
    }
    const auto object = replyObject(*top);
    if (!object) {
        return ProtectError::decoding();
    }
    // Taken from the whole body, not just the chosen object.
    const QString raw = firstCharacters(QString::fromUtf8(body), rawCharacterLimit);
    // With no link under any key the text is empty, which endpoint() refuses, so make() fails.
    const QString url = firstNonEmptyText(*object, {u"url", u"uri", u"streamUrl", u"talkbackUrl"});
    const QString codec = firstNonEmptyText(*object, {u"codec", u"typeFmt", u"format"});
    // 0 stands for a rate the reply did not give in usable form; the sample size falls back to 16
    // bits.
    const qint64 samplingRate = firstInteger(*object, {u"samplingRate", u"sampleRate", u"sampling_rate"}, 0);
    const qint64 bitsPerSample = firstInteger(*object, {u"bitsPerSample", u"bits_per_sample"}, 16);
    return make(url, codec, samplingRate, bitsPerSample, raw);
}
