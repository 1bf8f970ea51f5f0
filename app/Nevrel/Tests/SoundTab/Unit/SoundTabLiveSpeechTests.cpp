#include "SoundTab/SoundTabHarness.h"

#include "Audio/SpeechTestKit.h"
#include "Platform/SpawnProgramRunner.h"
#include "Services/Sound/PiperVoiceStore.h"
#include "Services/Sound/SpeechAnnouncements.h"
#include "TestEventLoop.h"
#include "Views/Settings/Sound/LiveSoundVoices.h"

#include <QCryptographicHash>
#include <QDir>
#include <QNetworkAccessManager>

#include <gtest/gtest.h>

using namespace soundtab;

namespace {

const QString voiceId = QStringLiteral("de_DE-velmar-medium");
const QByteArray modelBytes = "modell";
const QByteArray configBytes = "{}";

QString digest(const QByteArray& bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

// A catalog that can install its one voice: hub, revision, real sizes and
// digests of the files the test puts on disk.
QByteArray installableCatalog()
{
    const QString path = QStringLiteral("de/de_DE/velmar/medium/de_DE-velmar-medium.onnx");
    return QStringLiteral(R"({"hub":"http://127.0.0.1:9/hub/","revision":"%1",
        "licenses":{"cc0":{"name":"CC0 1.0","dataset":"D","allowsRedistribution":true}},
        "voices":[{"id":"%2","name":"Velmar","quality":"medium","sampleRate":22050,"license":"cc0",
        "model":{"path":"%3","size":%4,"sha256":"%5"},"config":{"path":"%3.json","size":%6,"sha256":"%7"}}]})")
        .arg(QString(40, QLatin1Char('c')), voiceId, path)
        .arg(modelBytes.size())
        .arg(digest(modelBytes))
        .arg(configBytes.size())
        .arg(digest(configBytes))
        .toUtf8();
}

// The "Ton" page's model over the real voice store, speech operations and
// sound library, with the espeak-ng stand-in as the speech program.
struct LivePage {
    explicit LivePage(const QString& program)
        : catalog(*PiperVoiceCatalog::fromJson(installableCatalog()))
        , voiceStore(catalog, folder.filePath("voices"), PiperInstallation::besideExecutable(program),
                     SpeechTempFolder(runtime.path()), network, programs, [](const QString&) {})
        , store(defaults, folder.filePath("sounds"), SoundResources(SpeechTestKit::resourcesDir()), std::nullopt,
                [](const QString&) {})
        , speech(store, voiceStore)
        , voices(voiceStore, speech)
        , preview(std::make_unique<FakePreviewOutput>())
        , microphone(backend, [](const QString&) {})
        , model({store, preview, voices, microphone, catalog})
    {
    }

    void installVoice()
    {
        const QString voiceFolder = folder.filePath("voices/" + voiceId);
        QDir().mkpath(voiceFolder);
        for (const auto& [name, bytes] :
             {std::pair{voiceId + ".onnx", modelBytes}, std::pair{voiceId + ".onnx.json", configBytes}}) {
            QFile file(voiceFolder + "/" + name);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(bytes);
        }
    }

    QTemporaryDir folder;
    QTemporaryDir runtime;
    PiperVoiceCatalog catalog;
    QNetworkAccessManager network;
    SpawnProgramRunner programs;
    PiperVoiceStore voiceStore;
    MemoryUserDefaults defaults;
    SoundStore store;
    SpeechAnnouncements speech;
    LiveSoundVoices voices;
    PreviewPlayer preview;
    FakeAudioInput backend;
    MicrophoneCapture microphone;
    SoundTabModel model;
};

} // namespace

TEST(SoundTabLiveSpeech, withTheProgramAndAnInstallableVoiceATextIsSpokenAndApplied)
{
    ensureApplication();
    LivePage page(SpeechTestKit::espeakStandIn());
    page.installVoice();
    page.model.appear();
    page.model.addText();
    const QUuid id = *page.model.selectedId();
    EXPECT_EQ(page.model.draftKind(), Announcement::Kind::speech);
    EXPECT_EQ(page.model.voiceState(), SoundTabModel::VoiceState::downloaded);
    EXPECT_FALSE(page.model.speechUnavailableText());
    page.model.setDraftText("Wir kommen gleich.");
    ASSERT_TRUE(page.model.canListen());
    page.model.listen();
    ASSERT_TRUE(TestEventLoop::waitUntil([&] { return !page.model.busy(); }, 60000));
    EXPECT_FALSE(page.model.errorText()) << page.model.errorText().value_or(QString()).toStdString();
    EXPECT_EQ(page.preview.playingId(), id);

    ASSERT_TRUE(page.model.canApply());
    page.model.apply();
    ASSERT_TRUE(TestEventLoop::waitUntil([&] { return !page.model.busy(); }, 60000));
    EXPECT_FALSE(page.model.errorText()) << page.model.errorText().value_or(QString()).toStdString();
    const std::optional<Announcement> applied = page.store.settings().announcement(id);
    ASSERT_TRUE(applied);
    EXPECT_EQ(applied->text, "Wir kommen gleich.");
    EXPECT_TRUE(applied->fileName);
}

TEST(SoundTabLiveSpeech, withoutTheProgramTheEditorNamesWhereItBelongsWithoutThisMachinesPath)
{
    ensureApplication();
    QTemporaryDir nowhere;
    LivePage page(nowhere.filePath("lib/nevrel/piper/piper"));
    page.installVoice();
    page.model.appear();
    page.model.addText();
    EXPECT_EQ(page.model.draftKind(), Announcement::Kind::file);
    page.model.setDraftKind(Announcement::Kind::speech);
    page.model.setDraftText("Wir kommen gleich.");
    EXPECT_FALSE(page.model.canListen());
    EXPECT_FALSE(page.model.canApply());
    const QString why = page.model.speechUnavailableText().value_or(QString());
    // The folder in words that hold wherever the program lies, not this
    // machine's path.
    EXPECT_TRUE(why.contains("lib/nevrel/piper")) << why.toStdString();
    EXPECT_FALSE(why.contains(nowhere.path())) << why.toStdString();
}
