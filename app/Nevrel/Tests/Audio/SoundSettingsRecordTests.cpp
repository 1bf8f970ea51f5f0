/*
 * Pins down how the sound settings record is read from JSON, repaired, edited as a list and
 * written back. Reading fails as a whole only when the document is no object; a bad volume or list
 * entry inside an object is replaced or dropped by itself. The list tests work on records built in
 * memory and compare the names in order or whole records. The last test ties the built-in entries
 * to fixed ids, texts and durations, and checks how an altered copy finds its way back to them.
 */
#include "Models/SoundSettings.h"

#include "AppCore/JsonRead.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonObject>

#include <limits>

namespace {

// Each call makes a new random id, so two entries with the same name still differ. Tests that look
// an entry up later must keep the returned value.
Announcement entry(const char* name, std::optional<QString> fileName = std::nullopt)
{
    return Announcement(QUuid::createUuid(), QString::fromUtf8(name), Announcement::Kind::file, {}, std::nullopt,
                        std::move(fileName));
}

QStringList names(const SoundSettings& settings)
{
    QStringList list;
    for (const Announcement& a : settings.announcements) {
        list << a.name;
    }
    return list;
}

// A null id leaves the key out entirely, which gives an entry that cannot be read.
QByteArray entryJson(const char* id, const char* name)
{
    return QByteArray("{") + (id ? QByteArray("\"id\":\"") + id + "\"," : QByteArray()) + "\"name\":\"" + name +
           "\",\"kind\":\"speech\",\"text\":\"t\"}";
}

} // namespace

TEST(SoundSettingsRecord, emptyDocumentReadsAsTheDefaultRecord)
{
    const auto settings = SoundSettings::fromJson("{}");
    ASSERT_TRUE(settings);
    EXPECT_EQ(*settings, SoundSettings());
    EXPECT_EQ(settings->announcements, SoundSettings::bundled());
    EXPECT_FALSE(settings->microphoneUID);
    EXPECT_DOUBLE_EQ(settings->talkVolume, 2.0 / 3.0);
    EXPECT_DOUBLE_EQ(settings->announcementVolume, 2.0 / 3.0);
    // The default volume of 2/3 gives a gain of exactly 1, so untouched settings leave the level
    // as it is. Full volume gives 1.5 for announcements, as checked further down; both fit a gain
    // of 1.5 times the volume.
    EXPECT_FLOAT_EQ(settings->talkGain(), 1.0f);

    // An array, a number, a cut-off object and empty input give no record at all rather than the
    // defaults, so a caller can tell damage from an empty object.
    for (const QByteArray& notObject : {QByteArray("[]"), QByteArray("3"), QByteArray("{"), QByteArray()}) {
        EXPECT_FALSE(SoundSettings::fromJson(notObject)) << notObject.constData();
    }
}

TEST(SoundSettingsRecord, singleOlderVolumeFillsBothAndIsWrittenBackThreeTimes)
{
    // The given empty list is kept as it is, so the written list has size 0 and does not contain
    // the built-in entries.
    const auto settings = SoundSettings::fromJson("{\"announcements\":[],\"cameraVolume\":0.4}");
    ASSERT_TRUE(settings);
    EXPECT_EQ(settings->talkVolume, 0.4);
    EXPECT_EQ(settings->announcementVolume, 0.4);
    const auto written = JsonRead::parseObject(settings->toJson().value());
    ASSERT_TRUE(written);
    EXPECT_EQ(written->value("talkVolume").toDouble(), 0.4);
    EXPECT_EQ(written->value("announcementVolume").toDouble(), 0.4);
    EXPECT_EQ(written->value("cameraVolume").toDouble(), 0.4);
    EXPECT_FALSE(written->contains("microphoneUID"));
    EXPECT_EQ(written->value("announcements").toArray().size(), 0);
}

TEST(SoundSettingsRecord, volumesAreSanitised)
{
    // Numbers outside 0 to 1 are clamped: 1.7 becomes 1 and -0.2 becomes 0. A value of the wrong
    // type counts as missing, so "laut" falls back to cameraVolume 0.25, and if that is unusable
    // too, to 2/3. The fallback is clamped as well, so 3 becomes 1 for both.
    const struct {
        const char* json;
        double talk;
        double announcement;
    } cases[] = {
        {"{\"talkVolume\":1.7,\"announcementVolume\":-0.2}", 1, 0},
        {"{\"talkVolume\":\"laut\",\"cameraVolume\":0.25,\"announcementVolume\":0.5}", 0.25, 0.5},
        {"{\"talkVolume\":1,\"announcementVolume\":0}", 1, 0},
        {"{\"cameraVolume\":\"x\"}", 2.0 / 3.0, 2.0 / 3.0},
        {"{\"cameraVolume\":3}", 1, 1},
    };
    for (const auto& c : cases) {
        const auto settings = SoundSettings::fromJson(c.json);
        ASSERT_TRUE(settings) << c.json;
        EXPECT_DOUBLE_EQ(settings->talkVolume, c.talk) << c.json;
        EXPECT_DOUBLE_EQ(settings->announcementVolume, c.announcement) << c.json;
    }
    // The constructor repairs values too, but a number that is not finite becomes the default 2/3.
    // Minus infinity is therefore not clamped to 0 as -0.2 is.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const SoundSettings made({}, std::nullopt, nan, -std::numeric_limits<double>::infinity());
    EXPECT_DOUBLE_EQ(made.talkVolume, 2.0 / 3.0);
    EXPECT_DOUBLE_EQ(made.announcementVolume, 2.0 / 3.0);
    EXPECT_FLOAT_EQ(SoundSettings({}, std::nullopt, 1, 1).announcementGain(), 1.5f);
}

TEST(SoundSettingsRecord, unreadableEntriesAreDroppedAlone)
{
    // Four list items, of which the one without an id and the bare number 17 are unreadable. The
    // two good ones keep their order, and the microphone after the list is still read.
    const QByteArray json = "{\"announcements\":[" + entryJson("6F0C6A52-4C4B-4E58-9B1E-2F3C1C0A0101", "Erste") + "," +
                            entryJson(nullptr, "Ohne Id") + "," + "17," +
                            entryJson("6F0C6A52-4C4B-4E58-9B1E-2F3C1C0A0103", "Dritte") +
                            "],\"microphoneUID\":\"usb-mic\"}";
    const auto settings = SoundSettings::fromJson(json);
    ASSERT_TRUE(settings);
    EXPECT_EQ(names(*settings), (QStringList{"Erste", "Dritte"}));
    EXPECT_EQ(settings->microphoneUID, QStringLiteral("usb-mic"));

    // An empty list, or one that is all unreadable, stays empty: the built-in
    // entries do not come back.
    EXPECT_TRUE(SoundSettings::fromJson("{\"announcements\":[]}")->announcements.isEmpty());
    EXPECT_TRUE(SoundSettings::fromJson("{\"announcements\":[1,{}]}")->announcements.isEmpty());
    // A value that is not an array counts as no list at all, so here the built-in entries do
    // appear.
    EXPECT_EQ(SoundSettings::fromJson("{\"announcements\":null}")->announcements, SoundSettings::bundled());
    EXPECT_EQ(SoundSettings::fromJson("{\"announcements\":{}}")->announcements, SoundSettings::bundled());
}

TEST(SoundSettingsRecord, writtenRecordReadsBackEqual)
{
    // Starts from the default record, so the built-in entries take part in the round trip together
    // with the added one.
    SoundSettings settings;
    settings.microphoneUID = QStringLiteral("mic-1");
    settings.talkVolume = 0.3;
    settings.add(entry("Gong", QStringLiteral("A.mp3")));
    const auto json = settings.toJson();
    ASSERT_TRUE(json);
    EXPECT_EQ(SoundSettings::fromJson(*json), settings);

    // A number that cannot be written fails instead of storing a record the
    // next load refuses.
    settings.talkVolume = std::numeric_limits<double>::quiet_NaN();
    EXPECT_FALSE(settings.toJson());
}

TEST(SoundSettingsRecord, moveByDragAndDrop)
{
    const Announcement a = entry("A"), b = entry("B"), c = entry("C"), d = entry("D");
    const SoundSettings start({a, b, c, d}, std::nullopt, 0.5, 0.5);
    // The moved entry takes the position its target had. Moving A onto C puts it at index 2,
    // behind C, while moving D onto B puts it at index 1, in front of B. The same id twice, or an
    // unknown id on either side, changes nothing.
    const struct {
        QUuid id;
        QUuid to;
        QStringList expected;
    } cases[] = {
        {a.id, c.id, {"B", "C", "A", "D"}},
        {d.id, b.id, {"A", "D", "B", "C"}},
        {a.id, a.id, {"A", "B", "C", "D"}},
        {a.id, QUuid::createUuid(), {"A", "B", "C", "D"}},
        {QUuid::createUuid(), b.id, {"A", "B", "C", "D"}},
    };
    for (const auto& move : cases) {
        SoundSettings settings = start;
        settings.move(move.id, move.to);
        EXPECT_EQ(names(settings), move.expected);
    }
}

TEST(SoundSettingsRecord, listOperations)
{
    // A and C share one file, which appears once in the set of referenced files. B and D have none
    // and add nothing.
    const Announcement a = entry("A", QStringLiteral("x.mp3"));
    const Announcement b = entry("B");
    const Announcement c = entry("C", QStringLiteral("x.mp3"));
    const Announcement d = entry("D");
    SoundSettings settings({a, b, c, d}, std::nullopt, 0.5, 0.5);
    EXPECT_EQ(settings.referencedFiles(), QSet<QString>{QStringLiteral("x.mp3")});

    // An unknown id makes remove return nothing, and update does not append the entry it was
    // given.
    const SoundSettings before = settings;
    EXPECT_FALSE(settings.remove(QUuid::createUuid()));
    settings.update(entry("Fremd"));
    EXPECT_EQ(settings, before);

    Announcement renamed = b;
    renamed.name = QStringLiteral("B2");
    settings.update(renamed);
    EXPECT_EQ(settings.announcement(b.id)->name, QStringLiteral("B2"));
    // The removed entry is handed back. C still names the same file afterwards, so removing an
    // entry says nothing about whether its file is free.
    EXPECT_EQ(settings.remove(a.id), a);
    EXPECT_EQ(names(settings), (QStringList{"B2", "C", "D"}));
    EXPECT_FALSE(settings.announcement(a.id));
}

TEST(SoundSettingsRecord, bundledEntries)
{
    const Announcement& first = SoundSettings::bundledBinGleichDa();
    EXPECT_EQ(first.id, QUuid(QStringLiteral("6F0C6A52-4C4B-4E58-9B1E-2F3C1C0A0001")));
    EXPECT_EQ(first.text, QStringLiteral("Bin gleich da! Einen kleinen Moment, bitte."));
    EXPECT_EQ(first.bundledResource, QStringLiteral("bin-gleich-da"));
    EXPECT_EQ(first.duration, 2.74);
    EXPECT_EQ(SoundSettings::bundledPaket().id, QUuid(QStringLiteral("6F0C6A52-4C4B-4E58-9B1E-2F3C1C0A0002")));
    EXPECT_EQ(SoundSettings::bundledPaket().duration, 4.0);

    // A built-in entry spoken again with another voice. It still carries its resource name, which
    // leads back to the untouched original.
    Announcement rendered = first;
    rendered.fileName = QStringLiteral("r.wav");
    rendered.voiceIdentifier = QStringLiteral("piper:de_DE-velmar-medium#0");
    EXPECT_EQ(SoundSettings::bundledOriginal(rendered), first);
    // The line break at the end does not count as a change of text, but a shortened text does. An
    // entry without a resource name gets no offer, even with the identical text.
    EXPECT_TRUE(SoundSettings::offersBundledVoice(rendered, first.text + QStringLiteral("\n")));
    EXPECT_FALSE(SoundSettings::offersBundledVoice(rendered, QStringLiteral("Bin gleich da!")));
    EXPECT_FALSE(SoundSettings::offersBundledVoice(entry("Gong"), first.text));
    // The id is still that of a built-in entry, so the id alone does not lead to an original; the
    // resource name has to be known.
    rendered.bundledResource = QStringLiteral("unbekannt");
    EXPECT_FALSE(SoundSettings::bundledOriginal(rendered));
}
