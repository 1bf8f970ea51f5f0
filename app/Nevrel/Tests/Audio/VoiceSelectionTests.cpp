/*
 * Pins how the voice of a speech entry is written down, matched against the catalog and offered
 * for a new rendering. An identifier string is parsed into a PiperVoiceRef, which the catalog
 * resolves or normalizes. AnnouncementVoice works on such refs to classify an entry, preselect a
 * voice, word a note and decide whether an edit may be applied. Entries come from small builders
 * and voices from the shipped catalog, so the expected labels and speaker numbers change with that
 * catalog.
 */
#include "Services/Sound/AnnouncementVoice.h"
#include "Services/Sound/PiperVoiceCatalog.h"
#include "Services/Sound/PiperVoiceRef.h"

#include "Models/SoundSettings.h"

#include "SpeechTestKit.h"

#include <gtest/gtest.h>

namespace {

const PiperVoiceCatalog& catalog()
{
    return SpeechTestKit::shippedCatalog();
}

// Has several speakers, with 4 as the default; the tests below use 9, 12 and 30 as indexes beyond
// its range.
const QString emotionalId = QStringLiteral("de_DE-velmar_emotional-medium");
const QString velmarLow = QStringLiteral("de_DE-velmar-low");

// An entry with a voice but no file counts as not rendered, so pass std::nullopt as the file to
// get one. The default file name makes the entry look rendered.
Announcement speech(const QString& text, std::optional<QString> voice,
                    std::optional<QString> file = QStringLiteral("f.wav"))
{
    return Announcement(QUuid::createUuid(), Announcement::suggestedName(text), Announcement::Kind::speech, text,
                        std::move(voice), std::move(file));
}

// The speaker goes into the identifier as given, without a look at the catalog, which lets tests
// build entries whose speaker or voice does not exist there.
Announcement rendered(const QString& voiceId, int speaker)
{
    return speech(QStringLiteral("Hallo"), PiperVoiceRef(voiceId, speaker).identifier());
}

// The id must be one the shipped catalog knows. The voice is returned by value, so a test may
// change its sizes without touching the catalog.
PiperVoice voice(const QString& id)
{
    return *catalog().voice(id);
}

} // namespace

TEST(VoiceSelection, identifiers)
{
    EXPECT_EQ(PiperVoiceRef::standard().identifier(), QStringLiteral("piper:de_DE-velmar-medium#0"));
    // A negative speaker becomes 0 on construction. Written out as "#-3" it would be refused by
    // the parser, and the round trip in the next check would fail.
    const PiperVoiceRef negative(QStringLiteral("x"), -3);
    EXPECT_EQ(negative.identifier(), QStringLiteral("piper:x#0"));
    EXPECT_EQ(PiperVoiceRef::fromIdentifier(negative.identifier()), negative);
    // A ref made from a voice alone takes that voice's default speaker, not speaker 0.
    EXPECT_EQ(PiperVoiceRef(voice(emotionalId)), PiperVoiceRef(emotionalId, 4));

    // A missing "#" means speaker 0, but once "#" is there a valid number must follow: empty,
    // negative, doubled, space-led and overflowing ones refuse the whole identifier instead of
    // falling back to 0. The prefix is case-sensitive.
    const struct {
        std::optional<QString> text;
        std::optional<PiperVoiceRef> expected;
    } cases[] = {
        {QStringLiteral("piper:x#2"), PiperVoiceRef(QStringLiteral("x"), 2)},
        {QStringLiteral("piper:x"), PiperVoiceRef(QStringLiteral("x"), 0)},
        {QStringLiteral("piper:x#+3"), PiperVoiceRef(QStringLiteral("x"), 3)},
        {QStringLiteral("piper:#2"), std::nullopt},
        {QStringLiteral("piper:x#"), std::nullopt},
        {QStringLiteral("piper:x#-1"), std::nullopt},
        {QStringLiteral("piper:x#2#3"), std::nullopt},
        {QStringLiteral("piper:x# 2"), std::nullopt},
        {QStringLiteral("piper:x#99999999999999999999"), std::nullopt},
        {QStringLiteral("macos:x"), std::nullopt},
        {QStringLiteral("Piper:x"), std::nullopt},
        {QString(), std::nullopt},
        {std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(PiperVoiceRef::fromIdentifier(c.text), c.expected) << c.text.value_or("<none>").toStdString();
    }
}

TEST(VoiceSelection, resolvingAgainstTheCatalog)
{
    // A ref to a voice the catalog lacks can still be built and labelled; just resolving and
    // normalizing give nothing.
    const PiperVoiceRef gone(QStringLiteral("de_DE-pavoque-low"), 0);
    EXPECT_EQ(gone.label(catalog()), QStringLiteral("Unbekannte Stimme"));
    EXPECT_FALSE(gone.resolved(catalog()));
    EXPECT_FALSE(gone.normalized(catalog()));

    // The voice has one speaker, so index 7 falls back to 0, and the label leaves out the speaker
    // part.
    const PiperVoiceRef single(QStringLiteral("de_DE-velmar-high"), 7);
    EXPECT_EQ(single.resolved(catalog())->speaker, 0);
    EXPECT_EQ(single.normalized(catalog()), PiperVoiceRef(QStringLiteral("de_DE-velmar-high"), 0));
    EXPECT_EQ(single.label(catalog()), QStringLiteral("Velmar · hoch"));

    // With several speakers the label ends in the speaker's name. Index 12 is out of range and
    // shows the default speaker, the same fallback that normalizing uses.
    EXPECT_EQ(PiperVoiceRef(emotionalId, 1).label(catalog()), QStringLiteral("Velmar emotional · mittel · wütend"));
    EXPECT_EQ(PiperVoiceRef(emotionalId, 12).label(catalog()), QStringLiteral("Velmar emotional · mittel · neutral"));
}

TEST(VoiceSelection, voiceOfAnEntry)
{
    using Kind = AnnouncementVoice::Kind;
    const Announcement file(QUuid::createUuid(), "Gong", Announcement::Kind::file, {}, {}, QStringLiteral("g.mp3"));
    EXPECT_EQ(AnnouncementVoice::of(file).kind, Kind::none);
    EXPECT_EQ(AnnouncementVoice::of(SoundSettings::bundledBinGleichDa()).kind, Kind::bundledRecording);
    EXPECT_EQ(AnnouncementVoice::of(speech("a", QStringLiteral("com.apple.Anna"))).kind, Kind::legacyMacOS);
    // Without a rendered file there is nothing that was spoken by a voice, so the kind is none
    // even though an identifier is stored. The piper entry without a file at the end behaves
    // alike.
    EXPECT_EQ(AnnouncementVoice::of(speech("a", QStringLiteral("com.apple.Anna"), std::nullopt)).kind, Kind::none);
    EXPECT_EQ(AnnouncementVoice::of(rendered(emotionalId, 2)),
              (AnnouncementVoice{Kind::piper, PiperVoiceRef(emotionalId, 2)}));
    EXPECT_EQ(AnnouncementVoice::of(speech("a", QStringLiteral("piper:x#1"), std::nullopt)).kind, Kind::none);
}

TEST(VoiceSelection, initialSelection)
{
    // The fallback differs from both the standard voice and the entries' voices, so each result
    // shows which rule chose it.
    const PiperVoiceRef fallback(velmarLow, 0);
    // The voice exists but speaker 9 does not: the voice is kept and its default speaker 4 is
    // taken, not the fallback.
    EXPECT_EQ(AnnouncementVoice::initialSelection(rendered(emotionalId, 9), fallback, catalog()),
              PiperVoiceRef(emotionalId, 4));
    EXPECT_EQ(AnnouncementVoice::initialSelection(rendered(emotionalId, 6), fallback, catalog()),
              PiperVoiceRef(emotionalId, 6));
    // A bundled recording preselects the standard voice, while an entry whose voice is gone from
    // the catalog, as in the next check, gets the fallback.
    EXPECT_EQ(AnnouncementVoice::initialSelection(SoundSettings::bundledPaket(), fallback, catalog()),
              PiperVoiceRef::standard());
    EXPECT_EQ(
        AnnouncementVoice::initialSelection(rendered(QStringLiteral("de_DE-pavoque-low"), 0), fallback, catalog()),
        fallback);
}

TEST(VoiceSelection, preferredVoiceForANewEntry)
{
    // With no voice installed the entries have no say, and the standard voice is the answer.
    const QList<PiperVoice> none;
    EXPECT_EQ(AnnouncementVoice::preferred({rendered(emotionalId, 1)}, none, catalog()), PiperVoiceRef::standard());

    // Ties go to the voice installed first.
    const PiperVoice a = voice(emotionalId);
    PiperVoice b = voice(velmarLow);
    // Votes are counted per pair of voice and speaker. Low#0 and emotional#0 have two each and
    // tie, although the emotional voice has three entries in all; counted per voice it would win
    // in both orders below.
    const QList<Announcement> entries{rendered(velmarLow, 0), rendered(velmarLow, 0), rendered(emotionalId, 0),
                                      rendered(emotionalId, 0), rendered(emotionalId, 2)};
    EXPECT_EQ(AnnouncementVoice::preferred(entries, {a, b}, catalog()), PiperVoiceRef(emotionalId, 0));
    EXPECT_EQ(AnnouncementVoice::preferred(entries, {b, a}, catalog()), PiperVoiceRef(velmarLow, 0));
    // Between two speakers of one voice, the lower index wins a tie; an
    // out-of-range speaker counts as the default speaker.
    EXPECT_EQ(AnnouncementVoice::preferred(
                  {rendered(emotionalId, 6), rendered(emotionalId, 4), rendered(emotionalId, 30)}, {a}, catalog()),
              PiperVoiceRef(emotionalId, 4));
    // One vote each, so 5 wins although 6 comes first in the list. In the call before, 30 counted
    // as 4 and gave that speaker two votes against one.
    EXPECT_EQ(AnnouncementVoice::preferred({rendered(emotionalId, 6), rendered(emotionalId, 5)}, {a}, catalog()),
              PiperVoiceRef(emotionalId, 5));

    // Unrendered entries and voices not installed do not count.
    const QList<Announcement> ignored{speech("x", PiperVoiceRef(velmarLow, 0).identifier(), std::nullopt),
                                      rendered(QStringLiteral("de_DE-velmar-high"), 0),
                                      rendered(QStringLiteral("de_DE-pavoque-low"), 0), SoundSettings::bundledPaket()};
    // No vote is left, so the first installed voice is taken with its default speaker 4.
    EXPECT_EQ(AnnouncementVoice::preferred(ignored, {a, b}, catalog()), PiperVoiceRef(emotionalId, 4));
}

TEST(VoiceSelection, noteUnderAnEntry)
{
    // A note appears when a rendered entry's voice can no longer be used, being either a system
    // voice or one gone from the catalog. Unrendered entries, current voices and bundled
    // recordings get none.
    EXPECT_EQ(AnnouncementVoice::note(speech("a", QStringLiteral("com.apple.Anna")), catalog()),
              QStringLiteral("Alte Systemstimme – mit „Übernehmen“ neu erzeugen"));
    EXPECT_FALSE(AnnouncementVoice::note(speech("a", QStringLiteral("com.apple.Anna"), std::nullopt), catalog()));
    EXPECT_EQ(AnnouncementVoice::note(rendered(QStringLiteral("de_DE-gone-low"), 0), catalog()),
              QStringLiteral("Diese Stimme gibt es nicht mehr – mit „Übernehmen“ neu erzeugen"));
    EXPECT_FALSE(AnnouncementVoice::note(rendered(emotionalId, 0), catalog()));
    EXPECT_FALSE(AnnouncementVoice::note(SoundSettings::bundledBinGleichDa(), catalog()));
}

TEST(VoiceSelection, canApply)
{
    // A bundled recording counts as spoken by the standard voice: same text with that voice is no
    // change, any other voice is one.
    const Announcement& builtIn = SoundSettings::bundledBinGleichDa();
    EXPECT_FALSE(AnnouncementVoice::canApply(builtIn, builtIn.text, PiperVoiceRef::standard(), catalog()));
    EXPECT_TRUE(AnnouncementVoice::canApply(builtIn, builtIn.text, PiperVoiceRef(velmarLow, 0), catalog()));
    EXPECT_TRUE(AnnouncementVoice::canApply(builtIn, builtIn.text, PiperVoiceRef(emotionalId, 0), catalog()));

    const Announcement entry = rendered(emotionalId, 1);
    EXPECT_FALSE(AnnouncementVoice::canApply(entry, entry.text, PiperVoiceRef(emotionalId, 1), catalog()));
    // Whitespace at the end is no change of text: "Hallo " compares equal to "Hallo".
    EXPECT_FALSE(AnnouncementVoice::canApply(entry, entry.text + u' ', PiperVoiceRef(emotionalId, 1), catalog()));
    EXPECT_TRUE(AnnouncementVoice::canApply(entry, entry.text, PiperVoiceRef(emotionalId, 2), catalog()));
    EXPECT_TRUE(
        AnnouncementVoice::canApply(entry, QStringLiteral("Tschüss"), PiperVoiceRef(emotionalId, 1), catalog()));
    // Speakers compare after normalising: 9 and the default speaker 4 are the same.
    const Announcement onDefault = rendered(emotionalId, 4);
    EXPECT_FALSE(AnnouncementVoice::canApply(onDefault, onDefault.text, PiperVoiceRef(emotionalId, 9), catalog()));

    // Speaker 2 differs from the entry's speaker 1, so a change is there and the refusals come
    // from the text alone: blank here, 1001 characters long in the next check.
    EXPECT_FALSE(AnnouncementVoice::canApply(entry, QStringLiteral(" \n"), PiperVoiceRef(emotionalId, 2), catalog()));
    EXPECT_FALSE(AnnouncementVoice::canApply(entry, QString(1001, u'a'), PiperVoiceRef(emotionalId, 2), catalog()));
    EXPECT_FALSE(AnnouncementVoice::canApply(entry, QStringLiteral("neu"),
                                             PiperVoiceRef(QStringLiteral("de_DE-pavoque-low"), 0), catalog()));

    // From here on the entries have no usable piper voice. They can be applied even with unchanged
    // text, as the system voice and the vanished voice show; that is how they get rendered anew.
    const Announcement file(QUuid::createUuid(), "Gong", Announcement::Kind::file, {}, {}, QStringLiteral("g.mp3"));
    EXPECT_TRUE(AnnouncementVoice::canApply(file, QStringLiteral("Gong"), PiperVoiceRef::standard(), catalog()));
    EXPECT_TRUE(AnnouncementVoice::canApply(speech("a", QStringLiteral("com.apple.Anna")), QStringLiteral("a"),
                                            PiperVoiceRef::standard(), catalog()));
    EXPECT_TRUE(AnnouncementVoice::canApply(rendered(QStringLiteral("de_DE-gone-low"), 0), QStringLiteral("Hallo"),
                                            PiperVoiceRef::standard(), catalog()));
}

TEST(VoiceSelection, displayTextsOfAVoice)
{
    PiperVoice v = voice(QStringLiteral("de_DE-velmar-high"));
    // Model and config together make exactly 62,500,000 bytes, which rounds to 63 MB. The model
    // alone would show 62, so the check proves that both files are counted.
    v.model.size = 62'495'000;
    v.config.size = 5'000;
    EXPECT_EQ(v.sizeText(), QStringLiteral("63 MB"));
    EXPECT_EQ(v.menuTitle(VoiceAvailability::downloaded), QStringLiteral("Velmar · hoch – geladen"));
    EXPECT_EQ(v.menuTitle(VoiceAvailability::notDownloaded), QStringLiteral("Velmar · hoch – 63 MB laden"));
    // Progress is cut down to whole megabytes while the total is rounded: 12,999,999 shows as 12.
    // Values outside the range are limited to it first, so 90,000,000 becomes 62,500,000 and shows
    // as 62 of 63, and -5 shows as 0.
    EXPECT_EQ(v.progressText(12'999'999), QStringLiteral("Lade „Velmar · hoch“ … 12 von 63 MB"));
    EXPECT_EQ(v.progressText(90'000'000), QStringLiteral("Lade „Velmar · hoch“ … 62 von 63 MB"));
    EXPECT_EQ(v.progressText(-5), QStringLiteral("Lade „Velmar · hoch“ … 0 von 63 MB"));
    EXPECT_EQ(v.licenseText(), QStringLiteral("Lizenz der Stimme: CC0 1.0 · ") + v.license.dataset);
    EXPECT_EQ(v.downloadHint(false),
              QStringLiteral("Wird beim ersten Anhören oder Übernehmen geladen (63 MB, einmalig, "
                             "braucht Internet) – danach auf diesem Rechner erzeugt, ohne Internet."));
    EXPECT_TRUE(v.downloadHint(true).startsWith(QStringLiteral("Die Standardstimme wird beim ersten Anhören")));

    // 300,000 bytes would round to 0 MB; the text never goes below 1.
    v.model.size = 300'000;
    v.config.size = 0;
    EXPECT_EQ(v.sizeText(), QStringLiteral("1 MB"));
    v.model.size = 62'500'000;
    EXPECT_EQ(v.sizeText(), QStringLiteral("63 MB")); // halves away from zero

    const QList<PiperVoice> menu = catalog().menuOrder();
    // Has to stop the test on a mismatch, since the checks below index up to 7.
    ASSERT_EQ(menu.size(), 8);
    EXPECT_EQ(menu[0].id, PiperVoiceCatalog::defaultVoiceId);
    EXPECT_EQ(menu[1].id, QStringLiteral("de_DE-nuri_b-x_low"));
    EXPECT_EQ(menu[7].id, emotionalId);
}
