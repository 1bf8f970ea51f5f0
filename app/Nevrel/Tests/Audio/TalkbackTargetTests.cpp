/*
 * Checks how host, port, codec name and sample rate become a TalkbackTarget or a TalkbackError,
 * and which text each error shows. Nearly all cases are table rows run through a loop; one test
 * begins with session JSON and passes the parsed session on to TalkbackTarget::make(). No sockets
 * or event loop are involved.
 */
#include "Media/Audio/TalkbackError.h"
#include "Media/Audio/TalkbackTarget.h"

#include "DurududOzo/TalkbackSession.h"

#include <gtest/gtest.h>

// Case and surrounding blanks do not matter, and the codec name may be part of a longer text. Opus
// wins when both names occur, as in "aac+opus".
TEST(TalkbackCodecTests, wireNamesMatchLeniently)
{
    const struct {
        const char16_t* name;
        std::optional<TalkbackCodec> codec;
    } cases[] = {
        {u"opus", TalkbackCodec::opus},
        {u"  OPUS\n", TalkbackCodec::opus},
        {u"audio/opus", TalkbackCodec::opus},
        {u"opus/48000", TalkbackCodec::opus},
        {u"mpeg4-aac", TalkbackCodec::aac},
        {u"AAC", TalkbackCodec::aac},
        {u"aac+opus", TalkbackCodec::opus},
        {u" Vorbis ", TalkbackCodec::vorbis},
        {u"pcm", std::nullopt},
        {u"", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TalkbackCodecs::fromWireValue(QString::fromUtf16(c.name)), c.codec)
            << QString::fromUtf16(c.name).toStdString();

    EXPECT_EQ(TalkbackCodecs::fromRawValue(u"aac"), TalkbackCodec::aac);
    // fromRawValue() is the strict counterpart: only the exact lower-case spelling counts.
    EXPECT_EQ(TalkbackCodecs::fromRawValue(u"AAC"), std::nullopt);
    EXPECT_EQ(TalkbackCodecs::allCases().front(), TalkbackCodec::aac);
    // Vorbis is recognised but has no rate to send at, so a target can refuse it by name instead
    // of calling it unknown.
    EXPECT_TRUE(TalkbackCodecs::supportedSampleRates(TalkbackCodec::vorbis).isEmpty());
}

// Host comes first, then port, codec and rate, and the first broken rule decides. The first row
// has a blank host and port 0 and reports the host. The host is trimmed, but the refused codec is
// quoted as it came, blanks included.
TEST(TalkbackTargetTests, factoryValidatesInOrder)
{
    using E = TalkbackError;
    const struct {
        QString host;
        quint16 port;
        QString codec;
        qint64 rate;
        // Each row fills exactly one of target and error; the loop picks its branch by whether
        // target is set.
        std::optional<TalkbackTarget> target;
        std::optional<TalkbackError> error;
    } cases[] = {
        {" \n", 0, "opus", 48000, {}, E::invalidAddress("leer")},
        {" cam.local ", 0, "opus", 48000, {}, E::invalidAddress("cam.local:0")},
        {"192.168.1.20", 0, "opus", 48000, {}, E::invalidAddress("192.168.1.20:0")},
        {"cam", 7004, "", 0, {}, E::unsupportedCodec("unbekannt")},
        {"cam", 7004, " Vorbis ", 0, {}, E::unsupportedCodec(" Vorbis ")},
        {"cam", 7004, "pcm", 0, {}, E::unsupportedCodec("pcm")},
        {"cam", 7004, "opus", 44100, {}, E::unsupportedSampleRate(44100)},
        {"cam", 7004, "aac", 7350, {}, E::unsupportedSampleRate(7350)},
        {" cam ", 7004, "opus", 0, TalkbackTarget{"cam", 7004, TalkbackCodec::opus, 48000}, {}},
        {"cam", 7004, "opus", -5, TalkbackTarget{"cam", 7004, TalkbackCodec::opus, 48000}, {}},
        {"cam", 7004, "AAC", 0, TalkbackTarget{"cam", 7004, TalkbackCodec::aac, 22050}, {}},
        {"cam", 7004, "aac", 44100, TalkbackTarget{"cam", 7004, TalkbackCodec::aac, 44100}, {}},
        {"[fe80::1]", 9, "opus", 16000, TalkbackTarget{"[fe80::1]", 9, TalkbackCodec::opus, 16000}, {}},
    };
    for (const auto& c : cases) {
        // Names the failing row in the output, for instance "cam|opus|44100".
        SCOPED_TRACE((c.host + u'|' + c.codec + u'|' + QString::number(c.rate)).toStdString());
        // A rate of 0 or less selects the codec's default, 48000 for opus and 22050 for aac. A
        // positive rate must be supported as it is.
        const TalkbackResult<TalkbackTarget> result = TalkbackTarget::make(c.host, c.port, c.codec, c.rate);
        if (c.target) {
            // The assertion ends the test before value() could be read from a failed result.
            ASSERT_TRUE(result.ok()) << result.error().errorDescription().toStdString();
            EXPECT_EQ(result.value(), *c.target);
        } else {
            ASSERT_FALSE(result.ok());
            EXPECT_EQ(result.error(), *c.error);
        }
    }
}

// Parsing the URL removes the brackets of an IPv6 host, whereas a host passed directly to make()
// keeps them.
TEST(TalkbackTargetTests, madeFromTheConsolesSession)
{
    const auto session = TalkbackSession::parse(R"({"url":"rtp://[fd00::7]:7010","codec":"Opus","samplingRate":0})");
    ASSERT_TRUE(session.ok());
    const auto target = TalkbackTarget::make(session.value());
    ASSERT_TRUE(target.ok());
    EXPECT_EQ(target.value(), (TalkbackTarget{"fd00::7", 7010, TalkbackCodec::opus, 48000}));

    const auto aac = TalkbackSession::parse(R"({"url":"rtp://10.0.0.7:7004","codec":"aac","samplingRate":44000})");
    ASSERT_TRUE(aac.ok());
    // 44000 is not rounded to the nearby 44100 but refused.
    EXPECT_EQ(TalkbackTarget::make(aac.value()).error(), TalkbackError::unsupportedSampleRate(44000));
}

// The texts are compared word for word, so a changed wording has to be changed here too. Encoder
// codes appear as plain decimal numbers, even large ones: 0x77686174 becomes 2003329396.
TEST(TalkbackErrorTests, descriptionsAreTheShownTexts)
{
    using E = TalkbackError;
    const struct {
        TalkbackError error;
        // UTF-16 literals keep umlauts and typographic quotes independent of the narrow character
        // encoding.
        const char16_t* text;
    } cases[] = {
        {E::unsupportedCodec("pcm"), u"Die Kamera verlangt das Tonformat „pcm“ – das kann die App nicht senden."},
        {E::unsupportedSampleRate(44100), u"Die Kamera verlangt 44100 Hz – das kann die App nicht senden."},
        {E::invalidAddress("leer"), u"Die Kamera nannte keine gültige Adresse für den Ton („leer“)."},
        {E::encoder(-50), u"Der Ton konnte nicht kodiert werden (Fehler -50)."},
        {E::encoder(qint32(0x77686174)), u"Der Ton konnte nicht kodiert werden (Fehler 2003329396)."},
        {E::network("x"), u"Senden an die Kamera fehlgeschlagen (x)."},
        {E::audioFile("Umwandlung"), u"Die Ansage konnte nicht gelesen werden (Umwandlung)."},
        {E::notConnected(), u"Keine Verbindung zu Protect."},
        {E::microphoneDenied(),
         u"Kein Zugriff aufs Mikrofon. Erlaube ihn in den Einstellungen deines Desktops unter Datenschutz › Mikrofon."},
        {E::microphoneUnavailable(), u"Kein Mikrofon gefunden."},
        {E::fileTooLong(), u"Die Datei ist länger als 5 Minuten."},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.error.errorDescription(), QString::fromUtf16(c.text));
}
