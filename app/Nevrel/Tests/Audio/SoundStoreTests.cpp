/*
 * Runs the sound library against a temporary folder and settings kept in memory, and checks that
 * the record and the files on disk stay in step. Building a second store over the same folder and
 * defaults plays the part of the next program start. Imports and replacements return futures and
 * loudness is measured in the background, so the tests run the event loop until the results are
 * there. Much of the checking concerns when a file may be deleted: not while an entry or the
 * stored record still names it, and not when the record cannot be read.
 */
#include "Services/Sound/SoundStore.h"

#include "Media/Audio/WavFileWriter.h"
#include "Platform/MemoryUserDefaults.h"
#include "Services/Sound/PiperVoiceRef.h"

#include "SpeechTestKit.h"
#include "TestEventLoop.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cmath>

namespace {

// A tone of the given length at 1 kHz sampling, 16-bit mono.
void writeTone(const QString& path, double seconds, float level = 0.3f)
{
    // The low sampling rate keeps even five-minute files small: 300 seconds are 300,000 frames.
    // Rounding keeps lengths such as 300.5 seconds at their exact frame count.
    const auto frames = static_cast<qint64>(std::llround(seconds * 1000));
    PcmBuffer buffer({1000, 1, PcmFormat::SampleFormat::int16, true}, frames);
    auto* samples = reinterpret_cast<qint16*>(buffer.plane(0).data());
    for (qint64 i = 0; i < frames; ++i) {
        // The default level peaks at about 9,830, well within 16 bits.
        samples[i] = static_cast<qint16>(level * 32767 * std::sin(0.7 * static_cast<double>(i)));
    }
    ASSERT_TRUE(WavFileWriter::write(buffer, path));
}

class SoundStoreTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        TestEventLoop::ensureApplication();
        m_folder = m_root.filePath("sounds");
        m_gong = m_root.filePath("chime.wav");
        writeTone(m_gong, 1.5);
    }

    std::unique_ptr<SoundStore> makeStore(std::optional<QString> gong = std::nullopt)
    {
        // Leaving the argument out means the prepared chime, not a store without a gong. A test
        // that wants the gong to fail has to pass a path that does not exist.
        return std::make_unique<SoundStore>(m_defaults, m_folder, SoundResources(SpeechTestKit::resourcesDir()),
                                            gong ? gong : std::optional<QString>(m_gong),
                                            [this](const QString& line) { m_log << line; });
    }

    QString source(const QString& name, double seconds)
    {
        const QString path = m_root.filePath(name);
        writeTone(path, seconds);
        return path;
    }

    template <typename T>
    static T wait(QFuture<T> future)
    {
        // An ASSERT can only return from a void function, so a timeout is recorded with EXPECT and
        // the result is fetched afterwards.
        EXPECT_TRUE(TestEventLoop::waitUntil([&] { return future.isFinished(); }, 60000));
        return future.result();
    }

    QStringList folderFiles() const { return QDir(m_folder).entryList(QDir::Files); }

    // An entry without a gain is one whose measurement has not arrived yet. Tests wait on this
    // before they compare whole records, because a late gain would change them.
    static bool allMeasured(const SoundStore& store)
    {
        for (const Announcement& entry : store.settings().announcements) {
            if (!entry.loudnessGain) {
                return false;
            }
        }
        return true;
    }

    QTemporaryDir m_root;
    QString m_folder;
    QString m_gong;
    MemoryUserDefaults m_defaults;
    QStringList m_log;
};

} // namespace

TEST_F(SoundStoreTest, firstLaunchCleansTheFolderSeedsTheGongOnceAndMeasures)
{
    // The file is there before any store exists and no record names it, so the first start has to
    // take it out of the folder.
    QDir().mkpath(m_folder);
    QFile(m_folder + "/stray.mp3").open(QIODevice::WriteOnly);
    auto store = makeStore();
    EXPECT_FALSE(QFileInfo::exists(m_folder + "/stray.mp3"));
    ASSERT_EQ(store->settings().announcements.size(), 3);
    // The built-in entries come first and the gong is appended behind them at index 2.
    EXPECT_EQ(store->settings().announcements.mid(0, 2), SoundSettings::bundled());
    const Announcement gong = store->settings().announcements[2];
    EXPECT_EQ(gong.name, QStringLiteral("Gong"));
    EXPECT_NEAR(gong.duration, 1.5, 0.01);
    // Only the gong has a copy in the folder; the built-in recordings are played from the
    // resources.
    EXPECT_EQ(folderFiles(), QStringList{*gong.fileName});
    EXPECT_TRUE(m_defaults.boolean(SoundStore::gongSeededKey));

    // Built-in recordings and the gong get their gains in the background.
    ASSERT_TRUE(TestEventLoop::waitUntil([&] { return allMeasured(*store); }));
    // The gains that arrived in the background are in the stored record too, not just in memory.
    EXPECT_EQ(SoundSettings::fromJson(*m_defaults.data(SoundStore::recordKey)), store->settings());

    // Deleting the gong never brings it back.
    store->remove(gong.id);
    EXPECT_TRUE(folderFiles().isEmpty());
    // The seeded flag is still set in the shared defaults, so the new store does not add the gong
    // although its entry is missing. Only the two built-in entries remain.
    store = makeStore();
    EXPECT_EQ(store->settings().announcements.size(), 2);
}

TEST_F(SoundStoreTest, aGongThatCouldNotBeCopiedIsTriedAgainAtTheNextStart)
{
    // The flag is set only once the copy has worked. If a failed copy set it as well, the next
    // start would not try again.
    auto store = makeStore(m_root.filePath("missing.oga"));
    EXPECT_EQ(store->settings().announcements.size(), 2);
    EXPECT_FALSE(m_defaults.boolean(SoundStore::gongSeededKey));

    store = makeStore();
    ASSERT_EQ(store->settings().announcements.size(), 3);
    EXPECT_EQ(store->settings().announcements[2].name, QStringLiteral("Gong"));
    EXPECT_TRUE(m_defaults.boolean(SoundStore::gongSeededKey));
}

TEST_F(SoundStoreTest, undecodableRecordLeavesTheFilesAloneAndIsKeptAside)
{
    // With an unreadable record nothing says which files are in use, so the store starts from the
    // defaults in memory, deletes nothing and does not add the gong.
    m_defaults.setData(SoundStore::recordKey, "{kaputt");
    QDir().mkpath(m_folder);
    QFile(m_folder + "/precious.mp3").open(QIODevice::WriteOnly);
    auto store = makeStore();
    EXPECT_TRUE(store->loadFailed());
    EXPECT_EQ(store->settings(), SoundSettings());
    EXPECT_TRUE(QFileInfo::exists(m_folder + "/precious.mp3"));
    EXPECT_FALSE(m_defaults.boolean(SoundStore::gongSeededKey));

    // The first change writes a new record over the damaged one. The old bytes have to be under
    // the backup key by then, or they would be lost. The failure flag is cleared at the same time.
    store->rename(SoundSettings::bundledPaket().id, QStringLiteral("Paket"));
    EXPECT_FALSE(store->loadFailed());
    EXPECT_EQ(m_defaults.data(SoundStore::backupKey), QByteArray("{kaputt"));
    EXPECT_EQ(SoundSettings::fromJson(*m_defaults.data(SoundStore::recordKey))->announcements[1].name,
              QStringLiteral("Paket"));

    // The backup keeps later launches from cleaning up as well.
    store = makeStore();
    EXPECT_TRUE(QFileInfo::exists(m_folder + "/precious.mp3"));
    EXPECT_EQ(m_defaults.data(SoundStore::backupKey), QByteArray("{kaputt"));
}

TEST_F(SoundStoreTest, resolveStaysInsideTheFolder)
{
    auto store = makeStore();
    const QString folder = QDir::cleanPath(m_folder);
    // None of these has a last part that could be a file name, so there is no path to return.
    for (const QString& bad : {QStringLiteral(".."), QStringLiteral("."), QString(), QStringLiteral("/")}) {
        EXPECT_FALSE(store->resolve(bad)) << bad.toStdString();
    }
    // Only the last part of the name is used: "../../etc/passwd" becomes "passwd" inside the
    // folder. The file need not exist for a path to be returned.
    EXPECT_EQ(store->resolve(QStringLiteral("../../etc/passwd")), folder + "/passwd");
    EXPECT_EQ(store->resolve(QStringLiteral("A.mp3")), folder + "/A.mp3");

    Announcement entry(QUuid::createUuid(), "x", Announcement::Kind::file, {}, {}, QStringLiteral("missing.mp3"));
    // Unlike resolve, audioPath gives a path only for audio that is there.
    EXPECT_FALSE(store->audioPath(entry));
    entry.fileName.reset();
    entry.bundledResource = QStringLiteral("bin-gleich-da");
    EXPECT_TRUE(store->audioPath(entry));
    // A resource name that climbs out of the resource folder gives no path either.
    entry.bundledResource = QStringLiteral("../../../etc/passwd");
    EXPECT_FALSE(store->audioPath(entry));
}

TEST_F(SoundStoreTest, importRules)
{
    auto store = makeStore();
    // The entry takes the file name without its extension, and the stored copy gets the extension
    // in lower case.
    const auto upper = wait(store->addFile(source("Klingel.WAV", 2)));
    ASSERT_TRUE(upper.ok());
    EXPECT_EQ(upper->name, QStringLiteral("Klingel"));
    EXPECT_TRUE(upper->fileName->endsWith(QStringLiteral(".wav")));
    EXPECT_EQ(m_log.last(), QStringLiteral("Ansage hinzugefügt: Klingel (0:02)"));
    // A source without an extension is stored as .mp3, even though this one holds WAV data.
    EXPECT_TRUE(wait(store->addFile(source("ohne", 1)))->fileName->endsWith(QStringLiteral(".mp3")));

    // Five minutes is the longest length allowed: exactly 300 seconds passes and 300.5 does not.
    EXPECT_TRUE(wait(store->addFile(source("five.wav", 300))).ok());
    EXPECT_EQ(wait(store->addFile(source("longer.wav", 300.5))), SoundImportResult(SoundFileError::fileTooLong()));
    // A valid WAV file with no frames is refused as an audio error of its own, not stored with a
    // length of zero.
    EXPECT_EQ(wait(store->addFile(source("empty.wav", 0))),
              SoundImportResult(SoundFileError::audioFile(QStringLiteral("leer"))));
    const QString text = m_root.filePath("text.mp3");
    QFile file(text);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("kein Ton");
    file.close();
    const auto notAudio = wait(store->addFile(text));
    ASSERT_FALSE(notAudio.ok());
    EXPECT_EQ(notAudio.error().kind(), SoundFileError::Kind::audioFile);
    // A name with a line break cannot start a log line of its own.
    ASSERT_TRUE(wait(store->addFile(source("zwei\nZeilen.wav", 1))).ok());
    EXPECT_EQ(m_log.last(), QStringLiteral("Ansage hinzugefügt: zwei\\nZeilen (0:01)"));
    // Failed imports leave nothing in the folder or the list.
    EXPECT_EQ(store->settings().announcements.size(), 3 + 4);
    EXPECT_EQ(folderFiles().size(), 1 + 4);
}

TEST_F(SoundStoreTest, replacingAudioRenamesOnlyAutomaticNamesAndKeepsSharedFiles)
{
    auto store = makeStore();
    const Announcement named = wait(store->addFile(source("Tür.wav", 1))).value();
    store->rename(named.id, QStringLiteral("Meine Klingel"));
    // The future holds an error or nothing, so a false value means success.
    ASSERT_FALSE(wait(store->replaceWithFile(named.id, source("Neu.wav", 2))));
    const Announcement replaced = *store->settings().announcement(named.id);
    EXPECT_EQ(replaced.name, QStringLiteral("Meine Klingel"));
    // The new audio gets a new file name and the old file is deleted, so a file name stands for
    // one recording and can tell a late result from a current one.
    EXPECT_NE(replaced.fileName, named.fileName);
    EXPECT_FALSE(QFileInfo::exists(m_folder + "/" + *named.fileName));

    // A new text entry has no name chosen by the user, so it takes the name of the file. It also
    // turns into a file entry and loses its voice.
    const Announcement speech = store->addText(PiperVoiceRef::standard());
    ASSERT_FALSE(wait(store->replaceWithFile(speech.id, source("Ansage.wav", 1))));
    const Announcement fromSpeech = *store->settings().announcement(speech.id);
    EXPECT_EQ(fromSpeech.name, QStringLiteral("Ansage"));
    EXPECT_EQ(fromSpeech.kind, Announcement::Kind::file);
    EXPECT_FALSE(fromSpeech.voiceIdentifier);

    // Two entries sharing one file: the file goes only with the last of them.
    SoundSettings settings = store->settings();
    // The copy gets its own id but keeps the file name, so both entries now depend on one file.
    Announcement twin = replaced;
    twin.id = QUuid::createUuid();
    settings.add(twin);
    store->setSettings(settings);
    // Replacing the twin's audio frees only its own claim; the other entry still names the shared
    // file until it is removed below.
    ASSERT_FALSE(wait(store->replaceWithFile(twin.id, source("Drei.wav", 1))));
    EXPECT_TRUE(QFileInfo::exists(m_folder + "/" + *replaced.fileName));
    store->remove(replaced.id);
    EXPECT_FALSE(QFileInfo::exists(m_folder + "/" + *replaced.fileName));

    // A failed replacement changes nothing.
    const Announcement before = *store->settings().announcement(twin.id);
    EXPECT_EQ(wait(store->replaceWithFile(twin.id, source("lang.wav", 301))), SoundFileError::fileTooLong());
    const Announcement after = *store->settings().announcement(twin.id);
    EXPECT_EQ(after.fileName, before.fileName);
    EXPECT_EQ(after.name, before.name);
    // An id that is not in the list gives no error: there is simply nothing to replace.
    EXPECT_FALSE(wait(store->replaceWithFile(QUuid::createUuid(), source("egal.wav", 1))));
}

TEST_F(SoundStoreTest, renameAndLateLoudness)
{
    auto store = makeStore();
    const QUuid id = SoundSettings::bundledPaket().id;
    // Blanks are trimmed before the name is cut to 60 characters. Cutting first would count the
    // two leading spaces and leave only 58.
    store->rename(id, QStringLiteral("  ") + QString(70, u'x') + QStringLiteral("\n"));
    EXPECT_EQ(store->settings().announcement(id)->name, QString(60, u'x'));
    // A name that is blank after trimming is ignored and the previous one stays.
    store->rename(id, QStringLiteral(" \n"));
    EXPECT_EQ(store->settings().announcement(id)->name, QString(60, u'x'));

    // Lets the measurements from the start finish first, so that the later wait concerns only the
    // new files.
    ASSERT_TRUE(TestEventLoop::waitUntil([&] { return allMeasured(*store); }));
    const Announcement entry = wait(store->addFile(source("a.wav", 1))).value();
    ASSERT_FALSE(wait(store->replaceWithFile(entry.id, source("b.wav", 1))));
    // A result for the replaced file is dropped; the new file's own
    // measurement stands.
    store->recordLoudness(0.5f, entry.id, entry.fileName);
    ASSERT_TRUE(TestEventLoop::waitUntil([&] { return allMeasured(*store); }));
    EXPECT_NE(store->settings().announcement(entry.id)->loudnessGain, 0.5);
}

TEST_F(SoundStoreTest, filesFoundWithoutARecordAreSetAsideAndKept)
{
    auto store = makeStore();
    const Announcement kept = wait(store->addFile(source("Klingel.wav", 1))).value();
    // Read before the store is gone, to compare the content later and not just the presence of the
    // file.
    const QByteArray audio = [&] {
        QFile file(m_folder + "/" + *kept.fileName);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }();
    ASSERT_FALSE(audio.isEmpty());
    // The store is destroyed before the record is removed, so it cannot write the record again.
    store.reset();

    // The settings file was removed or damaged: the record is gone, the
    // files are still there.
    m_defaults.remove(SoundStore::recordKey);
    m_log.clear();
    store = makeStore();

    const QStringList aside =
        QDir(m_root.path()).entryList({QStringLiteral("sounds-aside-*")}, QDir::Dirs | QDir::NoDotAndDotDot);
    ASSERT_EQ(aside.size(), 1) << "no dated folder beside the library";
    QFile moved(m_root.filePath(aside.first() + "/" + *kept.fileName));
    ASSERT_TRUE(moved.open(QIODevice::ReadOnly)) << "the file was not kept";
    EXPECT_EQ(moved.readAll(), audio);
    const QFileDevice::Permissions others = QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup |
                                            QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther;
    // The mask covers every right of group and others, so a single one of these bits fails the
    // check.
    EXPECT_FALSE(QFileInfo(m_root.filePath(aside.first())).permissions() & others)
        << "the set-aside folder is open to others";
    ASSERT_FALSE(m_log.isEmpty());
    EXPECT_TRUE(m_log.first().contains(m_root.filePath(aside.first()))) << m_log.join('\n').toStdString();
    // The library starts over without the old file.
    EXPECT_FALSE(QFileInfo::exists(m_folder + "/" + *kept.fileName));
}

TEST_F(SoundStoreTest, aRecordThatCannotBeWrittenIsReportedAndNoFileItNamesIsDeleted)
{
    auto store = makeStore();
    const Announcement entry = wait(store->addFile(source("Tuer.wav", 1))).value();
    const QString entryFile = m_folder + "/" + *entry.fileName;
    // A gain that arrives later would change the record. Waiting here makes the snapshot below the
    // final state on which the next start is compared.
    ASSERT_TRUE(TestEventLoop::waitUntil([&] { return allMeasured(*store); }));
    const SoundSettings stored = store->settings();
    const QStringList filesBefore = folderFiles();

    m_defaults.refuseWrites = true;
    const SoundImportResult added = wait(store->addFile(source("Neu.wav", 1)));
    EXPECT_EQ(added, SoundImportResult(SoundFileError::notSaved())) << "the import was reported as done";
    // The replacement must not delete the old file before the record is written, since the stored
    // record still names it.
    EXPECT_EQ(wait(store->replaceWithFile(entry.id, source("Anders.wav", 1))), SoundFileError::notSaved());
    // The same holds for removal: the entry's file may go only after a record without that entry
    // has been stored.
    store->remove(entry.id);
    EXPECT_TRUE(QFileInfo::exists(entryFile)) << "a file the stored record names was deleted";
    EXPECT_EQ(SoundFileError::notSaved().errorDescription(),
              QStringLiteral("Die Tonbibliothek konnte nicht gespeichert werden."));

    // At the next start the stored library and its files are whole, and no
    // copy of a refused import is left behind.
    m_defaults.refuseWrites = false;
    store = makeStore();
    EXPECT_EQ(store->settings().announcements, stored.announcements);
    // Directory listings are sorted by name, so the two lists can be compared directly.
    EXPECT_EQ(folderFiles(), filesBefore);
}
