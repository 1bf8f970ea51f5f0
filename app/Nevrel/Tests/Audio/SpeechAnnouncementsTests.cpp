/*
 * Takes text through the whole speech path, from a speech program to an entry in the sound
 * library, with a shell script in place of the real program. The fixture lays out a voice and a
 * prepared WAV file, and start() then writes the script and builds the voice store, the sound
 * store and the object that joins them. Tests have to call start() themselves, after setting
 * anything the script depends on. They then apply or preview speech, run the event loop until the
 * future is finished, and check both the library folder and the temporary folder for files left
 * behind.
 */
#include "Services/Sound/SpeechAnnouncements.h"

#include "Media/Audio/WavFileWriter.h"
#include "Platform/MemoryUserDefaults.h"
#include "Platform/SpawnProgramRunner.h"
#include "Services/Sound/PiperVoiceCatalog.h"
#include "Services/Sound/PiperVoiceStore.h"
#include "Services/Sound/SoundStore.h"

#include "SpeechTestKit.h"
#include "TestEventLoop.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QNetworkAccessManager>
#include <QTemporaryDir>

#include <cmath>
#include <sys/stat.h>

namespace {

const QString voiceId = QStringLiteral("de_DE-velmar-medium");

// The sizes 4 and 2 match the bytes that SetUp writes for the model and its configuration, "abcd"
// and "{}". Change them together.
QByteArray catalogJson()
{
    const QString model = QStringLiteral("de/de_DE/velmar/medium/de_DE-velmar-medium.onnx");
    // The second placeholder is used twice, so the configuration path is the model path with .json
    // added.
    return QStringLiteral(R"({"licenses":{"cc0":{"name":"CC0 1.0","dataset":"D","allowsRedistribution":true}},
        "voices":[{"id":"%1","name":"Velmar","quality":"medium","sampleRate":22050,"license":"cc0",
        "model":{"path":"%2","size":4,"sha256":""},"config":{"path":"%2.json","size":2,"sha256":""}}]})")
        .arg(voiceId, model)
        .toUtf8();
}

// A voice on disk, a speech program that copies a prepared WAV file, and
// the two stores around them.
class SpeechAnnouncementsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        TestEventLoop::ensureApplication();
        m_catalog = PiperVoiceCatalog::fromJson(catalogJson());
        ASSERT_TRUE(m_catalog);
        const QString voiceFolder = m_root.filePath("voices/" + voiceId);
        QDir().mkpath(voiceFolder);
        write(voiceFolder + "/" + voiceId + ".onnx", "abcd");
        write(voiceFolder + "/" + voiceId + ".onnx.json", "{}");

        m_speech = m_root.filePath("speech.wav");
        // The script copies this file. A test can point it elsewhere, but only before start(),
        // because the path is written into the script.
        m_source = m_speech;
        // 24,000 frames at 16,000 per second are 1.5 seconds; the tests check both the length and
        // the frame count.
        PcmBuffer tone({16000, 1, PcmFormat::SampleFormat::int16, true}, 24000);
        auto* samples = reinterpret_cast<qint16*>(tone.plane(0).data());
        for (int i = 0; i < 24000; ++i) {
            samples[i] = static_cast<qint16>(9000 * std::sin(0.2 * i));
        }
        ASSERT_TRUE(WavFileWriter::write(tone, m_speech));
    }

    // The script takes the argument after --output_file as its target, reads its input to the end
    // so that the sender does not meet a closed pipe, runs the given shell code and only then
    // copies the audio. The extra code can therefore hold the program back before any output
    // exists. A second call overwrites the script and rebuilds all three objects.
    void start(const QByteArray& beforeWriting = {})
    {
        const QString program = m_root.filePath("piper");
        write(program, "#!/bin/sh\nout=''\nwhile [ $# -gt 0 ]; do [ \"$1\" = --output_file ] && out=$2; shift; done\n"
                       "cat > /dev/null\n" +
                           beforeWriting + "\ncp '" + m_source.toUtf8() + "' \"$out\"\n");
        // A newly written file is not executable, and the script could not be started without this
        // right.
        QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        m_voices = std::make_unique<PiperVoiceStore>(
            *m_catalog, m_root.filePath("voices"), PiperInstallation::besideExecutable(program),
            SpeechTempFolder(m_runtime.path()), m_network, m_programRunner, [](const QString&) {});
        // No gong is passed, so a file found in the library folder comes from speech.
        m_sounds = std::make_unique<SoundStore>(m_defaults, m_root.filePath("sounds"),
                                                SoundResources(SpeechTestKit::resourcesDir()), std::nullopt,
                                                [](const QString&) {});
        m_speechOps = std::make_unique<SpeechAnnouncements>(*m_sounds, *m_voices);
    }

    static void write(const QString& path, const QByteArray& bytes)
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }

    static SpeechApplyResult wait(QFuture<SpeechApplyResult> future)
    {
        EXPECT_TRUE(TestEventLoop::waitUntil([&] { return future.isFinished(); }, 60000));
        return future.result();
    }

    // Builds the path from the same runtime folder that start() hands to the voice store, so it
    // looks where the rendered audio is put.
    QStringList temporaryFiles() const
    {
        return QDir(SpeechTempFolder(m_runtime.path()).path()).entryList(QDir::Files);
    }

    QStringList libraryFiles() const { return QDir(m_root.filePath("sounds")).entryList(QDir::Files); }

    QTemporaryDir m_root;
    QTemporaryDir m_runtime;
    QString m_speech;
    QString m_source;
    std::optional<PiperVoiceCatalog> m_catalog;
    QNetworkAccessManager m_network;
    SpawnProgramRunner m_programRunner;
    MemoryUserDefaults m_defaults;
    // Members are destroyed in reverse order: first the speech object, then the two stores it was
    // built from, then the defaults, runner and network handed to those.
    std::unique_ptr<PiperVoiceStore> m_voices;
    std::unique_ptr<SoundStore> m_sounds;
    std::unique_ptr<SpeechAnnouncements> m_speechOps;
};

} // namespace

TEST_F(SpeechAnnouncementsTest, applyingSpeechStoresTheAudioAndNamesANewEntry)
{
    start();
    const Announcement fresh = m_sounds->addText(PiperVoiceRef::standard());
    const SoundSettings before = m_sounds->settings();
    // Text made only of blanks counts as done without an error, and the entry stays exactly as it
    // was.
    EXPECT_TRUE(wait(m_speechOps->applySpeech(fresh.id, QStringLiteral(" \n\t"), PiperVoiceRef::standard())).ok());
    EXPECT_EQ(m_sounds->settings(), before);

    ASSERT_TRUE(wait(m_speechOps->applySpeech(fresh.id, QStringLiteral("  Bitte warten! Ich komme.\n"),
                                              PiperVoiceRef::standard()))
                    .ok());
    const Announcement spoken = *m_sounds->settings().announcement(fresh.id);
    // The name comes from the text up to the first sentence mark, without the mark itself, while
    // the text is stored whole but trimmed.
    EXPECT_EQ(spoken.name, QStringLiteral("Bitte warten"));
    EXPECT_EQ(spoken.text, QStringLiteral("Bitte warten! Ich komme."));
    EXPECT_EQ(spoken.voiceIdentifier, PiperVoiceRef::standard().identifier());
    EXPECT_NEAR(spoken.duration, 1.5, 1e-9);
    // The gain is already there when the future finishes, so unlike in the library's own tests no
    // further wait is needed.
    EXPECT_TRUE(spoken.loudnessGain);
    EXPECT_EQ(libraryFiles(), QStringList{*spoken.fileName});
    EXPECT_TRUE(temporaryFiles().isEmpty());

    // A name the user gave stays; the earlier file goes.
    m_sounds->rename(fresh.id, QStringLiteral("Tür"));
    ASSERT_TRUE(
        wait(m_speechOps->applySpeech(fresh.id, QStringLiteral("Anderer Text"), PiperVoiceRef::standard())).ok());
    const Announcement again = *m_sounds->settings().announcement(fresh.id);
    EXPECT_EQ(again.name, QStringLiteral("Tür"));
    // Exactly one file is left, so the audio of the first text was deleted when the second was
    // stored.
    EXPECT_EQ(libraryFiles(), QStringList{*again.fileName});
}

TEST_F(SpeechAnnouncementsTest, entryRemovedWhileSpeakingLeavesNoFile)
{
    const QString fifo = m_root.filePath("gate");
    // Opening a named pipe for reading blocks until someone opens it for writing. The script
    // therefore stops before it writes its audio, which gives the test time to remove the entry.
    ASSERT_EQ(mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    start("read line < '" + fifo.toUtf8() + "'");
    const Announcement entry = m_sounds->addText(PiperVoiceRef::standard());
    auto pending = m_speechOps->applySpeech(entry.id, QStringLiteral("Hallo"), PiperVoiceRef::standard());
    // The entry must not be removed before speaking has begun, or the test would not cover a
    // removal halfway through.
    ASSERT_TRUE(TestEventLoop::waitUntil([&] { return !m_voices->rendering().isEmpty(); }));
    m_sounds->remove(entry.id);
    QFile gate(fifo);
    // This open in turn waits for the script to open its end; the line written then lets it go on.
    ASSERT_TRUE(gate.open(QIODevice::WriteOnly));
    gate.write("go\n");
    gate.close();
    // A vanished entry is no error. The finished audio is dropped, neither stored in the library
    // nor left in the temporary folder.
    EXPECT_TRUE(wait(pending).ok());
    EXPECT_TRUE(libraryFiles().isEmpty());
    EXPECT_TRUE(temporaryFiles().isEmpty());
}

TEST_F(SpeechAnnouncementsTest, previewLeavesNoFileBehind)
{
    start();
    const SpeechApplyResult heard =
        wait(m_speechOps->previewBuffer(QStringLiteral("Hallo"), PiperVoiceRef::standard()));
    ASSERT_TRUE(heard.ok()) << heard.error().errorDescription().toStdString();
    // Success alone does not prove that there is audio to play, so the buffer is checked before it
    // is used.
    ASSERT_TRUE(heard.value());
    EXPECT_EQ(heard.value()->frameLength(), 24000);
    EXPECT_TRUE(temporaryFiles().isEmpty());
    EXPECT_TRUE(libraryFiles().isEmpty());

    // Speech that cannot be decoded: the error, and still no file left.
    m_source = m_root.filePath("garbage.wav");
    // Four bytes that begin like a WAV file but hold no format and no samples, so the program
    // succeeds and only the decoding fails.
    write(m_source, "RIFF");
    // Needed again, because the first script still copies the good file.
    start();
    const SpeechApplyResult failed =
        wait(m_speechOps->previewBuffer(QStringLiteral("Hallo"), PiperVoiceRef::standard()));
    EXPECT_FALSE(failed.ok());
    EXPECT_TRUE(temporaryFiles().isEmpty());
}
