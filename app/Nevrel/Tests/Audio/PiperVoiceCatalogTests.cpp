/*
 * Checks the Piper voice catalog in two ways: against the catalog the application ships, and
 * against small JSON documents built here. The shipped catalog is pinned entry by entry and in
 * order, so a change to its voices has to be repeated in these tests. The built documents start
 * from catalogJson(), which holds one voice; the tests alter that voice, the hub or the revision
 * and look at what fromJson() accepts, which addresses come out and what it refuses. No test
 * changes anything another one reads, so they can run in any order.
 */
#include "Services/Sound/PiperVoiceCatalog.h"

#include "SpeechTestKit.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

const PiperVoiceCatalog& catalog()
{
    return SpeechTestKit::shippedCatalog();
}

// A small catalog with one default voice; `edit` changes the voice.
QByteArray catalogJson(const std::function<void(QJsonObject&)>& edit = {}, const QString& hub = {},
                       const QString& revision = {})
{
    // The voice has no speaker fields, so it counts as having a single speaker, and its id is the
    // one the catalog takes as its default. Both digests are 64 hex digits long; the config's is
    // in capitals so that a test can see it come back in lower case.
    QJsonObject voice{{"id", "de_DE-velmar-medium"},
                      {"name", "Velmar"},
                      {"quality", "medium"},
                      {"sampleRate", 22050},
                      {"license", "cc0"},
                      {"model", QJsonObject{{"path", "de/de_DE/velmar/medium/de_DE-velmar-medium.onnx"},
                                            {"size", 100},
                                            {"sha256", QString(64, u'a')}}},
                      {"config", QJsonObject{{"path", "de/de_DE/velmar/medium/de_DE-velmar-medium.onnx.json"},
                                             {"size", 10},
                                             {"sha256", QString(64, u'B')}}}};
    // An empty std::function is false here, and calling it would throw, so a catalog without an
    // edit has to skip the call.
    if (edit) {
        edit(voice);
    }
    const QJsonObject top{
        {"hub", hub},
        {"revision", revision},
        {"licenses",
         QJsonObject{{"cc0", QJsonObject{{"name", "CC0 1.0"}, {"dataset", "D"}, {"allowsRedistribution", true}}}}},
        {"voices", QJsonArray{voice}}};
    return QJsonDocument(top).toJson();
}

} // namespace

TEST(PiperVoiceCatalog, shippedCatalogListsTheNineVoices)
{
    // The nine voices split into eight offered and one excluded. This has to stop the test when it
    // fails, because the loop below indexes all() from 0 to 8.
    ASSERT_EQ(catalog().all().size(), 9);
    EXPECT_EQ(catalog().offered().size(), 8);
    ASSERT_EQ(catalog().excluded().size(), 1);
    EXPECT_EQ(catalog().excluded()[0].id, QStringLiteral("de_DE-pavoque-low"));
    // An excluded voice is still in all(), but voice() does not find it. Ids are compared with
    // their case, so the same id in capitals finds nothing either.
    EXPECT_FALSE(catalog().voice(QStringLiteral("de_DE-pavoque-low")));
    EXPECT_FALSE(catalog().voice(QStringLiteral("DE_DE-VELMAR-MEDIUM")));
    EXPECT_EQ(catalog().defaultVoice().id, QStringLiteral("de_DE-velmar-medium"));
    EXPECT_EQ(catalog().defaultVoice().label(), QStringLiteral("Velmar · mittel"));

    const QStringList ids{"de_DE-nuri_b-x_low",  "de_DE-briggen-low", "de_DE-odila-low",
                          "de_DE-pavoque-low",   "de_DE-selva-low",   "de_DE-velmar-low",
                          "de_DE-velmar-medium", "de_DE-velmar-high", "de_DE-velmar_emotional-medium"};
    // Entry i belongs to ids[i]: the six low and x_low voices run at 16000, the medium and high
    // ones at 22050.
    const int rates[] = {16000, 16000, 16000, 16000, 16000, 16000, 22050, 22050, 22050};
    for (qsizetype i = 0; i < ids.size(); ++i) {
        const PiperVoice& voice = catalog().all()[i];
        EXPECT_EQ(voice.id, ids[i]);
        EXPECT_EQ(voice.sampleRate, rates[i]) << voice.id.toStdString();
        // Cuts the speaker part out of the id: 6 characters of "de_DE-" in front, then a hyphen
        // and the quality behind. For de_DE-nuri_b-x_low that is 18 - 7 - 5 = 6 characters from
        // position 6, "nuri_b". Going by the quality's length works whatever underscores the two
        // parts contain.
        const QString part = voice.id.mid(6, voice.id.size() - 7 - PiperQualities::rawValue(voice.quality).size());
        EXPECT_EQ(voice.model.path, QStringLiteral("de/de_DE/") + part + u'/' +
                                        PiperQualities::rawValue(voice.quality) + u'/' + voice.id +
                                        QStringLiteral(".onnx"));
        EXPECT_EQ(voice.config.path, voice.model.path + QStringLiteral(".json"));
        EXPECT_EQ(voice.downloadSize(), voice.model.size + voice.config.size);
    }
    EXPECT_EQ(catalog().defaultVoice().model.fileName(), QStringLiteral("de_DE-velmar-medium.onnx"));
    EXPECT_EQ(catalog().all()[0].model.path, QStringLiteral("de/de_DE/nuri_b/x_low/de_DE-nuri_b-x_low.onnx"));
    EXPECT_EQ(catalog().all()[0].license.name, QStringLiteral("M-AILABS-Lizenz (BSD-artig, kommerziell erlaubt)"));
    EXPECT_TRUE(catalog().all()[0].license.attribution);
    // Index 3 is de_DE-pavoque-low, the excluded voice; all() returns it with its licence like the
    // others.
    EXPECT_EQ(catalog().all()[3].license.name, QStringLiteral("CC BY-NC-SA 4.0"));
}

TEST(PiperVoiceCatalog, shippedCatalogInstallsNothingWithoutSizesAndDigests)
{
    // Sizes and digests are filled in only with the real files; until then
    // no voice may be downloaded, whatever the hub would serve.
    for (const PiperVoice& voice : catalog().all()) {
        EXPECT_FALSE(catalog().isInstallable(voice)) << voice.id.toStdString();
    }
}

TEST(PiperVoiceCatalog, speakers)
{
    const PiperVoice emotional = *catalog().voice(QStringLiteral("de_DE-velmar_emotional-medium"));
    // Speakers are numbered from 0, so eight of them take the numbers 0 to 7, and the default is
    // not the first one.
    EXPECT_EQ(emotional.speakerCount, 8);
    EXPECT_EQ(emotional.defaultSpeaker, 4);
    EXPECT_TRUE(emotional.isMultiSpeaker());
    EXPECT_EQ(emotional.speakerLabel(4), QStringLiteral("neutral"));
    EXPECT_EQ(emotional.speakerLabel(0), QStringLiteral("amüsiert"));
    // Numbers just outside the range, 8 and -1, give an empty label instead of a made-up one. A
    // voice with a single speaker has no label even for number 0.
    EXPECT_FALSE(emotional.speakerLabel(8));
    EXPECT_FALSE(emotional.speakerLabel(-1));
    EXPECT_FALSE(catalog().defaultVoice().speakerLabel(0));
    EXPECT_FALSE(catalog().defaultVoice().isMultiSpeaker());

    const QStringList eight{"a", "b", "c", "d", "e", "f", "g", "h"};
    // Ten speakers but only eight names: numbers 8 and 9 are valid yet unnamed, so they get a
    // numbered label that counts from one, 8 becoming "Sprecher 9".
    const PiperVoice ten("x", "X", PiperQuality::low, 16000, {}, {}, {}, eight, 10, 0);
    EXPECT_EQ(ten.speakerLabel(8), QStringLiteral("Sprecher 9"));
    EXPECT_EQ(ten.speakerLabel(9), QStringLiteral("Sprecher 10"));
    // Without an explicit count the names decide it, and a voice with no names still has one
    // speaker, not zero.
    EXPECT_EQ(PiperVoice("x", "X", PiperQuality::low, 16000, {}, {}, {}, {"a", "b", "c"}).speakerCount, 3);
    EXPECT_EQ(PiperVoice("x", "X", PiperQuality::low, 16000, {}, {}, {}, {}).speakerCount, 1);
}

TEST(PiperVoiceCatalog, qualities)
{
    // The raw value has to match exactly; neither other case nor a missing underscore is accepted.
    EXPECT_EQ(PiperQualities::fromRawValue(u"x_low"), PiperQuality::xLow);
    EXPECT_FALSE(PiperQualities::fromRawValue(u"X_LOW"));
    EXPECT_FALSE(PiperQualities::fromRawValue(u"xlow"));
    // In the order of PiperQualities::all, from lowest to highest. A quality added there needs its
    // label here, since the loop indexes this array by the position in all.
    const char16_t* labels[] = {u"sehr niedrig", u"niedrig", u"mittel", u"hoch"};
    for (std::size_t i = 0; i < PiperQualities::all.size(); ++i) {
        const PiperQuality quality = PiperQualities::all[i];
        EXPECT_EQ(PiperQualities::fromRawValue(PiperQualities::rawValue(quality)), quality);
        EXPECT_EQ(PiperQualities::label(quality), QString::fromUtf16(labels[i]));
    }
}

TEST(PiperVoiceCatalog, addressesComeFromThePinnedRevision)
{
    // An address is hub + revision + "/" + path. Only the slash after the revision is added, so
    // the hub has to bring its own at the end.
    const QString hub = QStringLiteral("https://hub.example/voices/resolve/");
    const QString revision(40, u'c');
    const auto pinned = PiperVoiceCatalog::fromJson(catalogJson({}, hub, revision));
    ASSERT_TRUE(pinned);
    const PiperVoice& voice = pinned->defaultVoice();
    EXPECT_EQ(pinned->url(voice.model),
              QUrl(hub + revision + QStringLiteral("/de/de_DE/velmar/medium/de_DE-velmar-medium.onnx")));
    // This voice has everything an installation asks for: sizes, full digests and a revision that
    // gives it an address.
    EXPECT_TRUE(pinned->isInstallable(voice));
    // Digests are kept in lower case.
    EXPECT_EQ(voice.config.sha256, QString(64, u'b'));

    // Leaving out the revision does not make the catalog invalid; it loads but gives no address.
    // The voice passed in is the same as above, so the missing revision alone makes the
    // difference.
    const auto unpinned = PiperVoiceCatalog::fromJson(catalogJson({}, hub, QString()));
    ASSERT_TRUE(unpinned);
    EXPECT_FALSE(unpinned->url(voice.model));
    EXPECT_FALSE(unpinned->isInstallable(voice));
}

TEST(PiperVoiceCatalog, refusesUnsafeOrInconsistentCatalogs)
{
    // Each case spoils one thing in a catalog that is otherwise in order. The short ones lean on
    // the defaults of catalogJson(): "gpl" is not among its licences, speaker 1 does not exist
    // when the only speaker is 0, and renaming the only voice takes the default voice away.
    const struct {
        const char* what;
        std::function<void(QJsonObject&)> edit;
        QString hub;
        QString revision;
    } cases[] = {
        {"model path leaving the folder",
         [](QJsonObject& v) {
             // Model and config move together, so the config is still the model's path plus
             // ".json" and the path itself has to be what is refused. The absolute path below is
             // built the same way.
             v["model"] = QJsonObject{{"path", "../../x.onnx"}, {"size", 1}, {"sha256", ""}};
             v["config"] = QJsonObject{{"path", "../../x.onnx.json"}, {"size", 1}, {"sha256", ""}};
         },
         {},
         {}},
        {"absolute model path",
         [](QJsonObject& v) {
             v["model"] = QJsonObject{{"path", "/etc/x.onnx"}, {"size", 1}, {"sha256", ""}};
             v["config"] = QJsonObject{{"path", "/etc/x.onnx.json"}, {"size", 1}, {"sha256", ""}};
         },
         {},
         {}},
        {"config not the model + .json",
         [](QJsonObject& v) {
             // The model keeps its good path; only the pairing of the two names is broken.
             v["config"] = QJsonObject{{"path", "de/other.json"}, {"size", 1}, {"sha256", ""}};
         },
         {},
         {}},
        {"bad digest",
         [](QJsonObject& v) {
             v["model"] = QJsonObject{
                 {"path", "de/de_DE/velmar/medium/de_DE-velmar-medium.onnx"}, {"size", 1}, {"sha256", "xyz"}};
         },
         {},
         {}},
        {"unknown quality", [](QJsonObject& v) { v["quality"] = "ultra"; }, {}, {}},
        {"unknown licence", [](QJsonObject& v) { v["license"] = "gpl"; }, {}, {}},
        {"default speaker out of range", [](QJsonObject& v) { v["defaultSpeaker"] = 1; }, {}, {}},
        {"default voice missing", [](QJsonObject& v) { v["id"] = "de_DE-other-medium"; }, {}, {}},
        {"plain http hub", {}, QStringLiteral("http://hub.example/"), QString(40, u'c')},
        {"hub without trailing slash", {}, QStringLiteral("https://hub.example/x"), QString(40, u'c')},
        {"short revision", {}, QStringLiteral("https://hub.example/"), QStringLiteral("abc")},
    };
    for (const auto& c : cases) {
        // Declared inside the loop, so a message left by an earlier case cannot pass for this
        // one's.
        QString error;
        EXPECT_FALSE(PiperVoiceCatalog::fromJson(catalogJson(c.edit, c.hub, c.revision), &error)) << c.what;
        EXPECT_FALSE(error.isEmpty()) << c.what;
    }
    // The top level has to be an object. The error argument may be left out.
    EXPECT_FALSE(PiperVoiceCatalog::fromJson("[]"));
    EXPECT_FALSE(PiperVoiceCatalog::load(QStringLiteral("/nonexistent/piper-voices.json")));
}
