#include "SoundTab/SoundTabHarness.h"

#include "Media/Audio/WavFileWriter.h"
#include "TestEventLoop.h"

#include <gtest/gtest.h>

using namespace soundtab;

namespace {

class SoundTabModelTest : public ::testing::Test {
protected:
    void SetUp() override { ensureApplication(); }

    QList<QString> names() const
    {
        QList<QString> result;
        for (const Announcement& entry : h.store.settings().announcements) {
            result.append(entry.name);
        }
        return result;
    }

    Harness h;
};

TEST_F(SoundTabModelTest, appearingSelectsTheFirstEntryAndKeepsOrMovesASelection)
{
    const Announcement a = speech("A", "Hallo"), b = file("B");
    h.setLibrary({a, b});
    h.model.appear();
    EXPECT_EQ(h.model.selectedId(), a.id);
    EXPECT_EQ(h.voices.refreshes, 1);

    h.model.select(b);
    h.model.appear();
    EXPECT_EQ(h.model.selectedId(), b.id) << "coming back keeps the selection";

    h.setLibrary({a});
    h.model.appear();
    EXPECT_EQ(h.model.selectedId(), a.id) << "a vanished selection moves to the first entry";

    h.setLibrary({});
    h.model.appear();
    EXPECT_FALSE(h.model.selected());
}

TEST_F(SoundTabModelTest, selectingAgainDiscardsDraftsAndClearsTheMessage)
{
    const Announcement a = speech("A", "Hallo", multiId, 2);
    h.setLibrary({a});
    h.model.appear();
    EXPECT_EQ(h.model.draftVoice(), PiperVoiceRef(multiId, 2));
    h.model.setDraftText("Anders");
    h.model.setDraftKind(Announcement::Kind::file);
    h.model.togglePreview(speech("Z", "x")); // no such file: a message
    ASSERT_TRUE(h.model.errorText());

    h.model.select(h.model.selected());
    EXPECT_EQ(h.model.draftText(), "Hallo");
    EXPECT_EQ(h.model.draftKind(), Announcement::Kind::speech);
    EXPECT_FALSE(h.model.errorText());
}

TEST_F(SoundTabModelTest, previewOfAMissingFileReportsItUnderTheEmptyLibrary)
{
    h.setLibrary({});
    h.model.appear();
    h.model.togglePreview(speech("Neu", "Text"));
    ASSERT_TRUE(h.model.errorText());
    EXPECT_EQ(*h.model.errorText(), "Die Ansage konnte nicht gelesen werden (Datei fehlt).");
    EXPECT_TRUE(h.model.showsMessageUnderLibrary());
}

TEST_F(SoundTabModelTest, addTextAppendsANewSpeechEntryWithTheStandardVoiceWhenNoneIsInstalled)
{
    h.setLibrary({file("A")});
    h.model.appear();
    h.model.addText();
    const auto selected = h.model.selected();
    ASSERT_TRUE(selected);
    EXPECT_EQ(selected->name, "Neue Ansage");
    EXPECT_EQ(h.store.settings().announcements.last().id, selected->id);
    EXPECT_EQ(h.model.draftKind(), Announcement::Kind::speech);
    EXPECT_EQ(h.model.draftVoice(), PiperVoiceRef::standard());
    EXPECT_FALSE(h.model.canApply()) << "no text yet";
    h.model.setDraftText("Bitte klingeln");
    EXPECT_TRUE(h.model.canApply());
}

TEST_F(SoundTabModelTest, anAddedFileWhoseLibraryCannotBeSavedShowsTheFailureInsteadOfTheEntry)
{
    h.setLibrary({file("A")});
    h.model.appear();
    const QString path = h.folder.filePath("Klingel.wav");
    PcmBuffer tone({8000, 1, PcmFormat::SampleFormat::int16, true}, 8000);
    ASSERT_TRUE(WavFileWriter::write(tone, path));

    h.defaults.refuseWrites = true;
    h.model.addFile(path);
    ASSERT_TRUE(TestEventLoop::waitUntil([&] { return h.model.errorText().has_value(); }, 30000));
    EXPECT_EQ(*h.model.errorText(), "Die Tonbibliothek konnte nicht gespeichert werden.");
    EXPECT_EQ(names(), QList<QString>{"A"});
    EXPECT_EQ(h.model.selected()->name, "A");
}

TEST_F(SoundTabModelTest, deletingTheSelectedEntryStopsItsPreviewAndSelectsTheNewFirst)
{
    const Announcement a = speech("A", "x"), b = speech("B", "y"), c = speech("C", "z");
    h.setLibrary({a, b, c});
    h.model.appear();
    h.model.remove(b.id);
    EXPECT_EQ(h.model.selectedId(), a.id) << "deleting another entry keeps the selection";
    h.model.remove(a.id);
    EXPECT_EQ(h.model.selectedId(), c.id);
    h.model.remove(c.id);
    EXPECT_FALSE(h.model.selectedId());
}

TEST_F(SoundTabModelTest, renameKeepsSixtyCharactersAndIgnoresBlankNames)
{
    const Announcement a = speech("A", "x");
    h.setLibrary({a});
    h.model.rename(a.id, QString(70, QLatin1Char('n')));
    EXPECT_EQ(h.store.settings().announcements.first().name, QString(60, QLatin1Char('n')));
    h.model.rename(a.id, "   ");
    EXPECT_EQ(h.store.settings().announcements.first().name, QString(60, QLatin1Char('n')));
}

TEST_F(SoundTabModelTest, draggingReordersStepByStepAndOntoItselfChangesNothing)
{
    const Announcement a = speech("A", "x"), b = speech("B", "y"), c = speech("C", "z");
    h.setLibrary({a, b, c});
    EXPECT_FALSE(h.model.validateDrop());
    h.model.beginDrag(a.id);
    EXPECT_TRUE(h.model.validateDrop());
    h.model.dropEntered(a.id);
    EXPECT_EQ(names(), (QList<QString>{"A", "B", "C"}));
    h.model.dropEntered(b.id);
    EXPECT_EQ(names(), (QList<QString>{"B", "A", "C"}));
    h.model.dropEntered(c.id);
    EXPECT_EQ(names(), (QList<QString>{"B", "C", "A"}));
    EXPECT_TRUE(h.model.performDrop());
    EXPECT_FALSE(h.model.validateDrop());
}

TEST_F(SoundTabModelTest, aDragThatEndsOutsideTheRowsCannotReorderLater)
{
    const Announcement a = speech("A", "x"), b = speech("B", "y");
    h.setLibrary({a, b});
    h.model.beginDrag(a.id);
    h.model.endDrag();
    // A foreign text dragged over a row afterwards.
    EXPECT_FALSE(h.model.validateDrop());
    h.model.dropEntered(b.id);
    EXPECT_EQ(names(), (QList<QString>{"A", "B"}));
}

TEST_F(SoundTabModelTest, lengthLimitCountsTrimmedGraphemes)
{
    h.setLibrary({speech("A", "alt")});
    h.model.appear();
    struct Case {
        QString text;
        bool enabled;
        QString length;
    };
    const QString e = QStringLiteral("e\u0301"); // one character of two code units
    const Case cases[] = {
        {QString(1000, QLatin1Char('a')), true, "1000 von höchstens 1000 Zeichen"},
        {QString(1001, QLatin1Char('a')), false,
         "1001 Zeichen – höchstens 1000 Zeichen. Kürze den Text oder teile ihn auf zwei Ansagen auf."},
        {" \n\t \n", false, "0 von höchstens 1000 Zeichen"},
        {"  \n" + e.repeated(1000) + " \n", true, "1000 von höchstens 1000 Zeichen"},
    };
    for (const Case& c : cases) {
        h.model.setDraftText(c.text);
        EXPECT_EQ(h.model.canListen(), c.enabled) << c.length.toStdString();
        EXPECT_EQ(h.model.canApply(), c.enabled) << c.length.toStdString();
        EXPECT_EQ(h.model.isTextTooLong(), c.length.contains("Kürze"));
        EXPECT_EQ(h.model.lengthText(), c.length);
    }
}

TEST_F(SoundTabModelTest, unchangedTextVoiceAndSpeakerCannotBeApplied)
{
    h.setLibrary({speech("A", "Hallo", multiId, 2)});
    h.model.appear();
    EXPECT_FALSE(h.model.canApply());
    h.model.setSpeakerSelection(0);
    EXPECT_TRUE(h.model.canApply()) << "another speaker";
    h.model.setSpeakerSelection(2);
    EXPECT_FALSE(h.model.canApply());
    h.model.setDraftText("Hallo!");
    EXPECT_TRUE(h.model.canApply()) << "one more character";
}

TEST_F(SoundTabModelTest, aFileEntrySwitchedToSpeechCanBeAppliedOnceItHasText)
{
    h.setLibrary({file("Klingel")});
    h.model.appear();
    EXPECT_EQ(h.model.fileStateText(), "MP3-Datei · 1:05");
    EXPECT_TRUE(h.model.canListenToFile());
    h.model.setDraftKind(Announcement::Kind::speech);
    EXPECT_FALSE(h.model.canApply());
    h.model.setDraftText("Hallo");
    EXPECT_TRUE(h.model.canApply());

    h.setLibrary({speech("A", "Hallo")});
    h.model.appear();
    h.model.setDraftKind(Announcement::Kind::file);
    EXPECT_EQ(h.model.fileStateText(), "Noch keine Datei gewählt.");
    EXPECT_FALSE(h.model.canListenToFile());
}

TEST_F(SoundTabModelTest, voiceAndSpeakerBindings)
{
    h.setLibrary({speech("A", "Hallo")});
    h.model.appear();
    EXPECT_TRUE(h.model.speakerOptions().isEmpty()) << "a single-speaker voice has no speaker choice";

    h.model.setVoiceSelection(multiId);
    EXPECT_EQ(h.model.draftVoice(), PiperVoiceRef(multiId, 1)) << "the voice's default speaker";
    EXPECT_EQ(h.model.speakerOptions(),
              (QList<SoundTabModel::Option>{{"0", "Anna"}, {"1", "Ben"}, {"2", "Sprecher 3"}}));
    h.model.setSpeakerSelection(2);
    h.model.setVoiceSelection("de_DE-gibtsnicht");
    EXPECT_EQ(h.model.draftVoice(), PiperVoiceRef(multiId, 2)) << "an unknown id changes nothing";
    h.model.setSpeakerSelection(-3);
    EXPECT_EQ(h.model.speakerSelection(), 0);
    h.model.setVoiceSelection(standardId);
    EXPECT_EQ(h.model.draftVoice(), PiperVoiceRef(standardId, 0));
}

TEST_F(SoundTabModelTest, voiceTitlesAndStatesFollowTheStore)
{
    h.setLibrary({speech("A", "Hallo")});
    h.model.appear();
    EXPECT_EQ(h.model.voiceOptions().first().title, "Velmar · mittel – 63 MB laden");
    EXPECT_EQ(h.model.voiceState(), SoundTabModel::VoiceState::notDownloaded);
    EXPECT_TRUE(h.model.downloadHint().startsWith("Die Standardstimme wird beim ersten Anhören"));
    h.voices.install(standardId);
    EXPECT_EQ(h.model.voiceOptions().first().title, "Velmar · mittel – geladen");
    EXPECT_EQ(h.model.voiceState(), SoundTabModel::VoiceState::downloaded);

    h.model.setVoiceSelection(unpinnedId);
    EXPECT_EQ(h.model.voiceState(), SoundTabModel::VoiceState::notInstallable);
    EXPECT_FALSE(h.model.canDownload()) << "a voice without size and digest is never downloaded";
}

TEST_F(SoundTabModelTest, downloadShowsProgressAndCancelBringsBackTheHintWithoutMessage)
{
    h.setLibrary({speech("A", "Hallo")});
    h.model.appear();
    h.model.download();
    EXPECT_EQ(h.model.voiceState(), SoundTabModel::VoiceState::downloading);
    EXPECT_EQ(h.model.downloadProgressText(), "Lade „Velmar · mittel“ … 0 von 63 MB");
    EXPECT_EQ(h.model.downloadPercentText(), "0 Prozent");
    h.voices.progress(standardId, 31502500);
    EXPECT_EQ(h.model.downloadPercentText(), "50 Prozent");
    EXPECT_EQ(h.model.downloadProgressText(), "Lade „Velmar · mittel“ … 31 von 63 MB");

    h.model.cancelDownload();
    QCoreApplication::processEvents();
    EXPECT_EQ(h.model.voiceState(), SoundTabModel::VoiceState::notDownloaded);
    EXPECT_TRUE(h.model.canDownload());
    EXPECT_FALSE(h.model.errorText());
}

TEST_F(SoundTabModelTest, progressFractionIsClampedAndRounded)
{
    const PiperVoice voice = *h.catalog.voice(standardId); // 63 005 000 bytes
    EXPECT_EQ(SoundTabModel::progressFraction(voice, -5), 0.0);
    EXPECT_EQ(SoundTabModel::progressFraction(voice, 100000000), 1.0);
    EXPECT_EQ(SoundTabModel::percentText(0.005), "1 Prozent");
    EXPECT_EQ(SoundTabModel::percentText(0.994), "99 Prozent");
    PiperVoice empty = voice;
    empty.model.size = 0;
    empty.config.size = 0;
    EXPECT_EQ(SoundTabModel::progressFraction(empty, 1), 1.0) << "a total below 1 counts as 1";
}

TEST_F(SoundTabModelTest, aFailedDownloadShowsItsMessageOnlyWhileItsEntryIsSelected)
{
    const Announcement a = speech("A", "Hallo"), b = speech("B", "Tschüss");
    h.setLibrary({a, b});
    h.model.appear();
    h.model.download();
    h.voices.finish(standardId, VoiceFilesResult(PiperError::download("Netz weg")));
    ASSERT_TRUE(TestEventLoop::waitUntil([&] { return h.model.errorText().has_value(); }));
    EXPECT_EQ(*h.model.errorText(), PiperError::download("Netz weg").errorDescription());
    EXPECT_EQ(h.model.voiceState(), SoundTabModel::VoiceState::notDownloaded);

    h.model.download();
    h.model.select(b);
    h.voices.finish(standardId, VoiceFilesResult(PiperError::download("Netz weg")));
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_FALSE(h.model.errorText());
}

TEST_F(SoundTabModelTest, listenTrimsTheTextAndIsBusyUntilTheRenderEnds)
{
    h.setLibrary({speech("A", "Hallo")});
    h.model.appear();
    h.model.setDraftText("  Guten Tag \n");
    h.model.listen();
    EXPECT_TRUE(h.model.busy());
    EXPECT_FALSE(h.model.canListen());
    EXPECT_FALSE(h.model.canDownload());
    ASSERT_EQ(h.voices.spoken.size(), 1);
    EXPECT_EQ(h.voices.spoken.first().first, "Guten Tag");
    h.voices.endSpeech(SpeechApplyResult(PiperError::noAudio()));
    ASSERT_TRUE(TestEventLoop::waitUntil([&] { return !h.model.busy(); }));
    EXPECT_EQ(h.model.errorText(), PiperError::noAudio().errorDescription());
    EXPECT_EQ(h.model.draftText(), "  Guten Tag \n") << "drafts stay for a retry";
}

TEST_F(SoundTabModelTest, aCancelledApplyEndsWithoutMessage)
{
    h.setLibrary({speech("A", "Hallo")});
    h.model.appear();
    h.model.setDraftText("Neu");
    h.model.apply();
    EXPECT_TRUE(h.model.busy());
    h.voices.endSpeech(SpeechFailure::cancelled());
    ASSERT_TRUE(TestEventLoop::waitUntil([&] { return !h.model.busy(); }));
    EXPECT_FALSE(h.model.errorText());
    EXPECT_EQ(h.model.draftText(), "Neu");
}

TEST_F(SoundTabModelTest, removingAVoiceWaitsUntilItStopsRendering)
{
    h.voices.install(standardId);
    h.voices.install(multiId);
    const PiperVoice voice = *h.catalog.voice(standardId);
    h.voices.setRendering(standardId, true);
    EXPECT_FALSE(h.model.canRemoveVoice(voice));
    h.model.removeVoice(voice);
    EXPECT_EQ(h.model.downloadedVoices().size(), 2);
    h.voices.setRendering(standardId, false);
    h.model.removeVoice(voice);
    h.model.removeVoice(*h.catalog.voice(multiId));
    EXPECT_TRUE(h.model.downloadedVoices().isEmpty());
}

TEST_F(SoundTabModelTest, microphoneSelectionRules)
{
    const AudioInputDevice usb{"usb-1", "USB-Mikrofon"}, internal{"int-0", "Eingebautes Mikrofon"};

    // No device at all: one "Kein Mikrofon" entry; choosing it stores none.
    h.model.appear();
    EXPECT_EQ(h.model.microphoneOptions(), (QList<SoundTabModel::Option>{{"", "Kein Mikrofon"}}));
    EXPECT_EQ(h.model.microphone(), "");
    h.model.setMicrophone("");
    EXPECT_FALSE(h.store.settings().microphoneUID);

    // Nothing stored: the system default is shown, nothing is stored.
    h.backend.devices = {internal, usb};
    h.backend.defaultDevice = internal;
    h.model.appear();
    EXPECT_EQ(h.model.microphone(), "int-0");
    EXPECT_FALSE(h.store.settings().microphoneUID);

    h.model.setMicrophone("usb-1");
    EXPECT_EQ(h.store.settings().microphoneUID, "usb-1");
    EXPECT_EQ(h.model.microphone(), "usb-1");

    // Unplugged: the default shows, the choice stays stored; it returns.
    h.backend.devices = {internal};
    EXPECT_EQ(h.model.microphone(), "usb-1") << "the list is read only when the page is shown";
    h.model.appear();
    EXPECT_EQ(h.model.microphone(), "int-0");
    EXPECT_EQ(h.store.settings().microphoneUID, "usb-1");
    h.backend.devices = {internal, usb};
    h.model.appear();
    EXPECT_EQ(h.model.microphone(), "usb-1");
}

TEST_F(SoundTabModelTest, volumesStartAtTwoThirdsAndClampWhenSet)
{
    EXPECT_DOUBLE_EQ(h.model.talkVolume(), 2.0 / 3.0);
    EXPECT_DOUBLE_EQ(h.model.announcementVolume(), 2.0 / 3.0);
    h.model.setTalkVolume(1.7);
    h.model.setAnnouncementVolume(-0.2);
    EXPECT_EQ(h.model.talkVolume(), 1.0);
    EXPECT_EQ(h.model.announcementVolume(), 0.0);

    // Each step is saved at once: a fresh store over the same preferences reads it.
    SoundStore reread(h.defaults, h.folder.filePath("sounds"), SoundResources(h.folder.filePath("resources")),
                      std::nullopt, [](const QString&) {});
    EXPECT_EQ(reread.settings().talkVolume, 1.0);
    EXPECT_EQ(reread.settings().announcementVolume, 0.0);
}

TEST_F(SoundTabModelTest, aFailedImportShowsTheStoreMessageAndKeepsLibraryAndSelection)
{
    const Announcement a = speech("A", "x");
    h.setLibrary({a});
    h.model.appear();
    h.model.addFile(h.folder.filePath("fehlt.mp3"));
    ASSERT_TRUE(TestEventLoop::waitUntil([&] { return h.model.errorText().has_value(); }));
    EXPECT_TRUE(h.model.errorText()->startsWith("Die Ansage konnte nicht gelesen werden ("));
    EXPECT_EQ(h.store.settings().announcements.size(), 1);
    EXPECT_EQ(h.model.selectedId(), a.id);
}

TEST_F(SoundTabModelTest, aRenderThatFailsAfterTheUserMovedOnLeavesNoMessage)
{
    const Announcement a = speech("A", "Hallo"), b = speech("B", "Tschüss");
    h.setLibrary({a, b});
    h.model.appear();
    h.model.setDraftText("Neu");
    h.model.apply();
    h.model.selectId(b.id);
    h.voices.endSpeech(SpeechApplyResult(PiperError::missing()));
    ASSERT_TRUE(TestEventLoop::waitUntil([&] { return !h.model.busy(); }));
    EXPECT_FALSE(h.model.errorText());
    EXPECT_EQ(h.model.selectedId(), b.id);
}

} // namespace

// Without the speech program nothing that needs it is offered: the editor
// says in German what is missing and what the person can do (no paths of
// this machine, no pointers into English documents), and a new text
// announcement can only take an MP3 file.
TEST_F(SoundTabModelTest, withoutTheSpeechProgramTextsCannotBeSpokenAndNewEntriesTakeFiles)
{
    h.voices.programInstalled = false;
    h.voices.install(standardId);
    const Announcement spoken = speech("A", "Hallo");
    h.setLibrary({spoken});
    h.model.appear();
    h.model.setDraftText("Hallo Welt");
    EXPECT_FALSE(h.model.canListen());
    EXPECT_FALSE(h.model.canApply());
    EXPECT_FALSE(h.model.speechPossible());
    const QString why = h.model.speechUnavailableText().value_or(QString());
    EXPECT_TRUE(why.contains("„lib/nevrel/piper“")) << why.toStdString();
    EXPECT_TRUE(why.contains("MP3-Dateien")) << why.toStdString();
    for (const char* foreign : {"README", "/usr", "Speech program"}) {
        EXPECT_FALSE(why.contains(foreign)) << why.toStdString();
    }
    // A spoken entry with its audio keeps both kinds to look at.
    EXPECT_EQ(h.model.kindOptions(), (QList<Announcement::Kind>{Announcement::Kind::file, Announcement::Kind::speech}));

    h.model.addText();
    EXPECT_EQ(h.model.selected()->name, "Neue Ansage");
    EXPECT_EQ(h.model.draftKind(), Announcement::Kind::file);
    EXPECT_EQ(h.model.kindOptions(), QList<Announcement::Kind>{Announcement::Kind::file});
}

// The catalog that ships has no hub, sizes or digests: no voice can be
// installed, so no size is shown, nothing can be downloaded or spoken, and
// the editor says why.
TEST(SoundTabShippedCatalog, noVoiceCanBeInstalledAndTheEditorSaysWhy)
{
    ensureApplication();
    Harness h(shippedCatalogJson());
    h.setLibrary({speech("A", "Hallo", "de_DE-velmar-medium")});
    h.model.appear();
    h.model.setDraftText("Hallo Welt");
    EXPECT_EQ(h.model.voiceState(), SoundTabModel::VoiceState::notInstallable);
    EXPECT_FALSE(h.model.canDownload());
    EXPECT_FALSE(h.model.canListen());
    EXPECT_FALSE(h.model.canApply());
    EXPECT_FALSE(h.model.speechPossible());
    const QString why = h.model.speechUnavailableText().value_or(QString());
    EXPECT_TRUE(why.contains("keine Quelle zum Herunterladen")) << why.toStdString();
    EXPECT_TRUE(why.contains("MP3-Dateien")) << why.toStdString() << ": no voice at all can be loaded";
    for (const char* foreign : {"README", "piper-voices.json", "Speech program"}) {
        EXPECT_FALSE(why.contains(foreign)) << why.toStdString();
    }
    for (const SoundTabModel::Option& option : h.model.voiceOptions()) {
        EXPECT_FALSE(option.title.contains("MB")) << option.title.toStdString();
        EXPECT_TRUE(option.title.endsWith(" – nicht ladbar")) << option.title.toStdString();
    }
    h.model.addText();
    EXPECT_EQ(h.model.draftKind(), Announcement::Kind::file);
}
