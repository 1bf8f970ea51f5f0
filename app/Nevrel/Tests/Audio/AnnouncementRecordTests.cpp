/*
 * Checks how an Announcement is read from JSON, written back and described in the user interface.
 * The helpers read, withField and written turn short JSON pieces into entries and entries into
 * JSON, so each case states only the field it is about. Reading follows two rules: a missing or
 * wrong required field rejects the entry, while a bad optional field falls back to its default.
 * The later tests cover names suggested from a text or file, the length text and the format tags.
 */
#include "Models/Announcement.h"

#include "AppCore/JsonRead.h"
#include "AppCore/JsonWriter.h"

#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>
#include <limits>

namespace {

const QString entryId = QStringLiteral("6F0C6A52-4C4B-4E58-9B1E-2F3C1C0A00AA");

// Text that is not valid JSON gives an empty object here, so it is rejected like an entry without
// its required fields.
std::optional<Announcement> read(const QByteArray& json)
{
    return Announcement::fromJson(QJsonDocument::fromJson(json).object());
}

// Builds the smallest valid speech entry and adds the given text after a comma. The text is raw
// JSON such as "duration":3 and may hold several fields; if it is empty, the comma is left out
// too.
QByteArray withField(const QByteArray& field)
{
    return "{\"id\":\"" + entryId.toLatin1() + "\",\"name\":\"N\",\"kind\":\"speech\"" +
           (field.isEmpty() ? QByteArray() : "," + field) + "}";
}

// If the writer fails, the result is empty and matches no expected JSON, so the comparison fails
// visibly.
QByteArray written(const Announcement& entry)
{
    JsonWriter writer;
    entry.write(writer);
    return writer.finish().value_or(QByteArray());
}

} // namespace

TEST(AnnouncementRecord, storedFileNameNeverLeavesTheLibraryFolder)
{
    // Only the last part of a path is kept, and a slash at the end is ignored. What is left must
    // be a real name: "a/.." comes down to ".." and counts as no file. The entry itself still
    // loads in each case.
    const struct {
        const char* stored;
        std::optional<QString> expected;
    } cases[] = {
        {"\"../../etc/x.mp3\"", QStringLiteral("x.mp3")},
        {"\"/abs/path/y.wav\"", QStringLiteral("y.wav")},
        {"\"dir/z.mp3/\"", QStringLiteral("z.mp3")},
        {"\"plain.mp3\"", QStringLiteral("plain.mp3")},
        {"\"..\"", std::nullopt},
        {"\".\"", std::nullopt},
        {"\"\"", std::nullopt},
        {"\"/\"", std::nullopt},
        {"\"a/..\"", std::nullopt},
        {"null", std::nullopt},
        {"42", std::nullopt},
    };
    for (const auto& c : cases) {
        const auto entry = read(withField(QByteArray("\"fileName\":") + c.stored));
        ASSERT_TRUE(entry) << c.stored;
        EXPECT_EQ(entry->fileName, c.expected) << c.stored;
    }
}

TEST(AnnouncementRecord, missingOptionalFieldsTakeTheirDefaults)
{
    const auto entry = read(withField({}));
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->text, QString());
    EXPECT_EQ(entry->duration, 0);
    EXPECT_FALSE(entry->loudnessGain);
    EXPECT_FALSE(entry->voiceIdentifier);
    EXPECT_FALSE(entry->bundledResource);

    // Wrong types are treated as missing and not converted: the text "3" does not become a
    // duration of 3. This differs from the required fields, where a wrong type rejects the entry.
    const auto wrongTypes =
        read(withField("\"text\":5,\"duration\":\"3\",\"voiceIdentifier\":[],\"bundledResource\":{}"));
    ASSERT_TRUE(wrongTypes);
    EXPECT_EQ(wrongTypes->text, QString());
    EXPECT_EQ(wrongTypes->duration, 0);
    EXPECT_FALSE(wrongTypes->voiceIdentifier);
    EXPECT_FALSE(wrongTypes->bundledResource);

    // Any voice text is kept as it is, also one that is no reference of ours.
    EXPECT_EQ(read(withField("\"voiceIdentifier\":\"com.apple.voice.Anna\""))->voiceIdentifier,
              QStringLiteral("com.apple.voice.Anna"));
}

TEST(AnnouncementRecord, gainAndDurationAreUsedOnlyInTheirRange)
{
    // The gain must lie strictly between 0 and 100. Both limits are refused, while 99.5 and 0.03
    // are kept as they are. A refused gain becomes "no gain" and is not moved to the nearest
    // limit.
    const struct {
        const char* gain;
        std::optional<double> expected;
    } gains[] = {{"0", std::nullopt},   {"-1", std::nullopt}, {"100", std::nullopt},
                 {"250", std::nullopt}, {"99.5", 99.5},       {"0.03", 0.03}};
    for (const auto& c : gains) {
        EXPECT_EQ(read(withField(QByteArray("\"loudnessGain\":") + c.gain))->loudnessGain, c.expected) << c.gain;
    }
    const struct {
        const char* duration;
        double expected;
    } durations[] = {{"0", 0}, {"-0.0", 0}, {"-3", 0}, {"2.74", 2.74}};
    for (const auto& c : durations) {
        const auto entry = read(withField(QByteArray("\"duration\":") + c.duration));
        ASSERT_TRUE(entry) << c.duration;
        EXPECT_EQ(entry->duration, c.expected) << c.duration;
        // -0.0 compares equal to 0, so the check above cannot tell them apart; only the sign bit
        // shows that the minus is gone.
        EXPECT_FALSE(std::signbit(entry->duration)) << c.duration;
    }
    // The initialiser keeps the same rule for the gain.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // JSON cannot carry NaN or infinity, so these go through the constructor. Every comparison
    // with NaN is false: a rule written as "refuse if <= 0 or >= 100" would let it pass, so the
    // range has to be stated as what is accepted.
    for (const double gain : {0.0, -2.0, 100.0, nan, std::numeric_limits<double>::infinity()}) {
        EXPECT_FALSE(
            Announcement(QUuid::createUuid(), "n", Announcement::Kind::file, {}, {}, {}, {}, 1, gain).loudnessGain);
    }
    EXPECT_EQ(Announcement(QUuid::createUuid(), "n", Announcement::Kind::file, {}, {}, {}, {}, 1, 2.5).loudnessGain,
              2.5);
}

TEST(AnnouncementRecord, requiredFieldsFailTheEntry)
{
    const QByteArray id = "\"id\":\"" + entryId.toLatin1() + "\"";
    // In order: no id, no name, no kind, an unknown kind, a name of the wrong type and an id that
    // is no UUID. Each one alone must reject the entry.
    for (const QByteArray& json : {QByteArray("{\"name\":\"N\",\"kind\":\"file\"}"), "{" + id + ",\"kind\":\"file\"}",
                                   "{" + id + ",\"name\":\"N\"}", "{" + id + ",\"name\":\"N\",\"kind\":\"video\"}",
                                   "{" + id + ",\"name\":7,\"kind\":\"file\"}",
                                   QByteArray("{\"id\":\"nope\",\"name\":\"N\",\"kind\":\"file\"}")}) {
        EXPECT_FALSE(read(json)) << json.constData();
    }
    // Lower-case ids are accepted.
    EXPECT_TRUE(read("{\"id\":\"" + entryId.toLower().toLatin1() + "\",\"name\":\"N\",\"kind\":\"file\"}"));
}

TEST(AnnouncementRecord, writesAbsentFieldsAsMissingKeysAndReadsItselfBack)
{
    const Announcement bare(QUuid(entryId), QStringLiteral("Tür"), Announcement::Kind::file);
    // Compares the whole text, so it also fixes the order of the keys and the upper-case id
    // without braces. An empty text and a duration of 0 are still written; only the fields without
    // a value are left out.
    EXPECT_EQ(written(bare), "{\"id\":\"" + entryId.toLatin1() +
                                 "\",\"name\":\"Tür\",\"kind\":\"file\",\"text\":\"\",\"duration\":0}");

    const Announcement full(QUuid(entryId), QStringLiteral("Hallo"), Announcement::Kind::speech,
                            QStringLiteral("Hallo! Wie geht's?"), QStringLiteral("piper:de_DE-velmar-medium#0"),
                            QStringLiteral("A.wav"), QStringLiteral("bin-gleich-da"), 1.25, 0.5);
    const QByteArray json = written(full);
    EXPECT_TRUE(json.contains("\"loudnessGain\":0.5"));
    // All nine fields are set, so a field forgotten in writing or reading makes the two entries
    // differ.
    EXPECT_EQ(read(json), full);
}

TEST(AnnouncementRecord, suggestedNameFromText)
{
    // Separators and blanks at the start are skipped, then the name ends at the first sentence
    // mark or line break. A comma does not end it, and an opening quotation mark is dropped only
    // at the start. If nothing remains, newName is used. A name above 32 characters is cut to 31
    // plus "…", so it never exceeds 32.
    const struct {
        QString text;
        QString expected;
    } cases[] = {
        {QStringLiteral("  Hallo! Wie geht es dir?"), QStringLiteral("Hallo")},
        {QStringLiteral("...?!?."), Announcement::newName},
        {QStringLiteral(" \n\t "), Announcement::newName},
        {QStringLiteral("Erste Zeile\nZweite Zeile"), QStringLiteral("Erste Zeile")},
        {QStringLiteral("„Bitte warten“, sagt sie"), QStringLiteral("Bitte warten“, sagt sie")},
        // 40 characters without separators: 31 characters, trailing blank gone, then "…".
        {QStringLiteral("Bitte das Paket vor die Tuer stellen und"),
         QStringLiteral("Bitte das Paket vor die Tuer st…")},
        {QStringLiteral("Bitte das Paket vor die Tuer    stellen"), QStringLiteral("Bitte das Paket vor die Tuer…")},
        // Exactly 32 characters stay whole.
        {QStringLiteral("abcdefghijklmnopqrstuvwxyz012345"), QStringLiteral("abcdefghijklmnopqrstuvwxyz012345")},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Announcement::suggestedName(c.text), c.expected) << c.text.toStdString();
    }
    // Characters are what a reader sees: an accented letter made of two code
    // points counts once.
    const QString accented = QString(40, u'e').replace(0, 1, QStringLiteral("e\u0301"));
    EXPECT_EQ(Announcement::suggestedName(accented), QStringLiteral("e\u0301") + QString(30, u'e') + QChar(0x2026));
}

TEST(AnnouncementRecord, automaticNameFollowsTheText)
{
    Announcement entry(QUuid::createUuid(), QStringLiteral("Hallo"), Announcement::Kind::speech,
                       QStringLiteral("Hallo! Wie geht's?"));
    EXPECT_TRUE(entry.hasAutomaticName());
    // The name still belongs to the old text, so it now counts as chosen by the user.
    entry.text = QStringLiteral("Guten Tag");
    EXPECT_FALSE(entry.hasAutomaticName());
    // newName counts as automatic whatever the text says, so an entry that was never named can
    // still take its name from the text.
    entry.name = Announcement::newName;
    EXPECT_TRUE(entry.hasAutomaticName());

    // Name and text agree here as well, but only speech entries can have an automatic name.
    const Announcement file(QUuid::createUuid(), QStringLiteral("Hallo"), Announcement::Kind::file,
                            QStringLiteral("Hallo"));
    EXPECT_FALSE(file.hasAutomaticName());
}

TEST(AnnouncementRecord, suggestedNameFromFile)
{
    EXPECT_EQ(Announcement::suggestedNameForFile(QStringLiteral("/home/a/Klingel Ton.mp3")),
              QStringLiteral("Klingel Ton"));
    // Only the part after the last dot is removed, so "gong.v2" keeps its own dot, and blanks
    // around the name are trimmed. If only blanks remain, as in the next case, newName is used.
    EXPECT_EQ(Announcement::suggestedNameForFile(QStringLiteral("/home/a/ gong.v2.mp3")), QStringLiteral("gong.v2"));
    EXPECT_EQ(Announcement::suggestedNameForFile(QStringLiteral("/home/a/  .mp3")), Announcement::newName);
}

TEST(AnnouncementRecord, lengthText)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Zero, negative and non-finite lengths count as unknown and show dashes. A part of a second
    // goes up in these cases: 0.3 shows 0:01, so a short sound never appears as 0:00, and 59.5
    // becomes 60 seconds, which has to carry over to 1:00.
    const struct {
        double seconds;
        const char16_t* expected;
    } cases[] = {{0, u"\u2013:\u2013"},   {-4, u"\u2013:\u2013"},
                 {nan, u"\u2013:\u2013"}, {std::numeric_limits<double>::infinity(), u"\u2013:\u2013"},
                 {0.3, u"0:01"},          {2.74, u"0:03"},
                 {2.5, u"0:03"},          {59.5, u"1:00"},
                 {61, u"1:01"},           {300, u"5:00"}};
    for (const auto& c : cases) {
        EXPECT_EQ(Announcement::lengthText(c.seconds), QString::fromUtf16(c.expected)) << c.seconds;
    }
}

TEST(AnnouncementRecord, aFileEntrysTagsNameTheFormatOfItsFile)
{
    // The tag follows the file extension in any case of letters. Without a file name it falls back
    // to MP3.
    const struct {
        std::optional<QString> fileName;
        const char* tag;
    } cases[] = {
        {QStringLiteral("3F2A.wav"), "WAV"},
        {QStringLiteral("3F2A.WAV"), "WAV"},
        {QStringLiteral("3F2A.mp3"), "MP3"},
        {std::nullopt, "MP3"},
    };
    for (const auto& c : cases) {
        Announcement entry(QUuid::createUuid(), QStringLiteral("Gong"), Announcement::Kind::file, {}, std::nullopt,
                           c.fileName);
        EXPECT_EQ(entry.badge(), QLatin1String(c.tag)) << c.fileName.value_or(QString()).toStdString();
        EXPECT_EQ(entry.menuTag(), QLatin1String(c.tag)) << c.fileName.value_or(QString()).toStdString();
    }
}

TEST(AnnouncementRecord, tagsAndBundledRecording)
{
    Announcement entry(QUuid::createUuid(), "n", Announcement::Kind::file);
    EXPECT_EQ(entry.badge(), QStringLiteral("MP3"));
    EXPECT_EQ(entry.menuTag(), QStringLiteral("MP3"));
    // For speech the kind alone decides the tag, and here badge and menuTag differ in their
    // spelling.
    entry.kind = Announcement::Kind::speech;
    EXPECT_EQ(entry.badge(), QStringLiteral("KI-STIMME"));
    EXPECT_EQ(entry.menuTag(), QStringLiteral("KI-Stimme"));

    EXPECT_FALSE(entry.usesBundledRecording());
    entry.bundledResource = QStringLiteral("bin-gleich-da");
    EXPECT_TRUE(entry.usesBundledRecording());
    // A file of its own takes precedence: the bundled recording is used only while fileName is
    // empty, even though bundledResource stays set.
    entry.fileName = QStringLiteral("x.wav");
    EXPECT_FALSE(entry.usesBundledRecording());
}
