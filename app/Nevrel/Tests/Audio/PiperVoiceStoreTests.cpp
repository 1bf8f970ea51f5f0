/*
 * Runs the voice store against a loopback HTTP server and a temporary folder, with small shell
 * scripts in place of the Piper program. SetUp() makes the bytes of two voices, describes them in
 * a catalog with matching sizes and digests, and serves them; a test then changes a route or the
 * files on disk before it asks the store for a voice or a rendering. The store is built only at
 * the first call of store(), so whatever it should find on disk or use as its program has to be
 * ready by then. Downloads and renderings end as futures, which wait() follows through the event
 * loop.
 */
#include "Services/Sound/PiperVoiceStore.h"

#include "Media/Audio/WavInfo.h"
#include "Platform/SpawnProgramRunner.h"
#include "Services/Sound/PiperVoiceCatalog.h"

#include "ConsoleTestServer.h"
#include "SpeechTestKit.h"
#include "TestEventLoop.h"

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <signal.h>
#include <sys/stat.h>

namespace {

const QString revision(40, u'7');
const QString singleId = QStringLiteral("de_DE-velmar-medium");
const QString multiId = QStringLiteral("de_DE-velmar_emotional-medium");

// Builds the path from the id: for de_DE-velmar-medium the last hyphen is at 12, so 12 - 6 = 6
// characters from position 6 give "velmar". The folder "medium" is fixed, so this fits medium
// voices only.
QString modelPath(const QString& id)
{
    const QString part = id.mid(6, id.lastIndexOf(u'-') - 6);
    return QStringLiteral("de/de_DE/%1/medium/%2.onnx").arg(part, id);
}

// Repeatable bytes that differ by seed: seed 1 starts 1, 32, 63 and seed 2 starts 2, 33, 64. Files
// of different voices can therefore not be mistaken for each other.
QByteArray pattern(int size, int seed)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i) {
        bytes[i] = static_cast<char>((i * 31 + seed) & 0xFF);
    }
    return bytes;
}

// Size and digest are worked out from the content itself, so the catalog agrees with the server
// until a test serves something else.
QJsonObject fileRecord(const QString& path, const QByteArray& content)
{
    return {{"path", path},
            {"size", content.size()},
            {"sha256", QString::fromLatin1(QCryptographicHash::hash(content, QCryptographicHash::Sha256).toHex())}};
}

// A loopback voice hub serving two voices, and a store on a fresh folder.
class PiperVoiceStoreTest : public ::testing::Test {
protected:
    // The order matters: the application has to exist before the server, and the server has to
    // listen before its port can go into the hub address. A failed ASSERT in here keeps the test
    // body from running. The voices folder is only named, not created.
    void SetUp() override
    {
        TestEventLoop::ensureApplication();
        m_server = ConsoleTestServer::plainHttp();
        ASSERT_TRUE(m_server->listen());
        // The single voice is 300000 bytes plus 31 for its config; the tests on progress, damage
        // and surplus data use it. These maps are also what install() writes and what downloaded
        // files are compared with.
        m_models = {{singleId, pattern(300000, 1)}, {multiId, pattern(1000, 2)}};
        m_configs = {{singleId, "{\"audio\":{\"sample_rate\":22050}}"}, {multiId, "{\"num_speakers\":8}"}};
        QJsonArray voices;
        for (const QString& id : {singleId, multiId}) {
            QJsonObject voice{{"id", id},
                              {"name", id == singleId ? "Velmar" : "Velmar emotional"},
                              {"quality", "medium"},
                              {"sampleRate", 22050},
                              {"license", "cc0"},
                              {"model", fileRecord(modelPath(id), m_models[id])},
                              {"config", fileRecord(modelPath(id) + ".json", m_configs[id])}};
            if (id == multiId) {
                voice["speakerCount"] = 8;
                voice["defaultSpeaker"] = 4;
            }
            voices.append(voice);
            serve(id, 200, 200);
        }
        const QJsonObject top{
            {"hub", QStringLiteral("http://127.0.0.1:%1/hub/").arg(m_server->port())},
            {"revision", revision},
            {"licenses",
             QJsonObject{{"cc0", QJsonObject{{"name", "CC0 1.0"}, {"dataset", "D"}, {"allowsRedistribution", true}}}}},
            {"voices", voices}};
        QString error;
        // The hub is plain http, which the catalog accepts for this loopback address although it
        // refuses it for an ordinary host name.
        m_catalog = PiperVoiceCatalog::fromJson(QJsonDocument(top).toJson(), &error);
        ASSERT_TRUE(m_catalog) << error.toStdString();
        m_voicesFolder = m_data.filePath("voices");
    }

    // Sets the answers for both files of a voice, and calling it again for the same id replaces
    // them. An empty `model` stands for the bytes the catalog describes, so this cannot serve an
    // empty model. The config always has its proper bytes; only its status can be chosen.
    void serve(const QString& id, int modelStatus, int configStatus, const QByteArray& model = {})
    {
        const QByteArray base = "/hub/" + revision.toLatin1() + "/" + modelPath(id).toLatin1();
        TestResponse modelResponse{
            modelStatus, model.isEmpty() ? m_models[id] : model, "application/octet-stream", {}, false};
        m_server->route("GET", base, modelResponse);
        m_server->route("GET", base + ".json",
                        TestResponse{configStatus, m_configs[id], "application/json", {}, false});
    }

    // Creates the store on the first call and returns the same one afterwards, so `piper` counts
    // only when there is no store yet. A test that wants another program has to reset m_store
    // first. The default path does not exist, which is enough for tests that only download.
    PiperVoiceStore& store(const QString& piper = QStringLiteral("/nonexistent/piper"))
    {
        if (!m_store) {
            m_store = std::make_unique<PiperVoiceStore>(*m_catalog, m_voicesFolder,
                                                        PiperInstallation::besideExecutable(piper),
                                                        SpeechTempFolder(m_runtime.path()), m_network, m_programRunner,
                                                        [this](const QString& line) { m_log << line; });
        }
        return *m_store;
    }

    PiperVoice voice(const QString& id) const { return *m_catalog->voice(id); }

    // Lets the event loop run for up to 60 seconds until the future is finished. Calling result()
    // at once would block this thread, and with it the network access that has to finish the
    // future.
    template <typename T>
    T wait(QFuture<T> future)
    {
        EXPECT_TRUE(TestEventLoop::waitUntil([&] { return future.isFinished(); }, 60000));
        return future.result();
    }

    // The voice's files on disk as if downloaded earlier.
    void install(const QString& id)
    {
        // Writes exactly the bytes the catalog describes, so the store's check of the sizes
        // passes. The tests call this before the store that should find the files is built.
        const QString folder = QDir(m_voicesFolder).filePath(id);
        QDir().mkpath(folder);
        write(folder + "/" + id + ".onnx", m_models[id]);
        write(folder + "/" + id + ".onnx.json", m_configs[id]);
    }

    // The file is closed, and so fully written, when this returns; a script written here can be
    // started right away. A failed ASSERT leaves only this function, not the calling test.
    static void write(const QString& path, const QByteArray& bytes)
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }

    // Turns the body into an executable shell script and returns its path. There is one path for
    // all scripts, so a second call overwrites the first one.
    QString program(const QByteArray& body)
    {
        const QString path = m_data.filePath("fake-piper");
        write(path, "#!/bin/sh\n" + body + "\n");
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        return path;
    }

    // Looks in the folder a store on m_runtime uses for its speech; an empty list means that no
    // rendering left a file behind.
    QStringList speechFiles() const { return QDir(SpeechTempFolder(m_runtime.path()).path()).entryList(QDir::Files); }

    QTemporaryDir m_data;
    QTemporaryDir m_runtime;
    std::unique_ptr<ConsoleTestServer> m_server;
    std::optional<PiperVoiceCatalog> m_catalog;
    QHash<QString, QByteArray> m_models;
    QHash<QString, QByteArray> m_configs;
    QString m_voicesFolder;
    QNetworkAccessManager m_network;
    SpawnProgramRunner m_programRunner;
    QStringList m_log;
    // Declared last and therefore destroyed first: its log callback writes to m_log, and it works
    // with the network access and the program runner above.
    std::unique_ptr<PiperVoiceStore> m_store;
};

} // namespace

TEST_F(PiperVoiceStoreTest, downloadInstallsTheVerifiedVoice)
{
    QList<qint64> progress;
    // The signal also comes when the download has left the list, so a value is noted only while
    // the voice is still in it.
    QObject::connect(&store(), &PiperVoiceStore::downloadsChanged, [&] {
        if (store().downloads().contains(singleId)) {
            progress << store().downloads().value(singleId);
        }
    });
    const VoiceFilesResult result = wait(store().ensure(voice(singleId)));
    ASSERT_TRUE(result.ok()) << (result.error().isCancelled() ? "cancelled"
                                                              : result.error().errorDescription().toStdString());
    const QString folder = QDir(m_voicesFolder).filePath(singleId);
    EXPECT_EQ(result.value(), PiperVoiceFiles::of(voice(singleId), folder));
    QFile model(result->model);
    ASSERT_TRUE(model.open(QIODevice::ReadOnly));
    EXPECT_EQ(model.readAll(), m_models[singleId]);
    EXPECT_TRUE(store().downloadedIds().contains(singleId));
    EXPECT_TRUE(store().downloads().isEmpty());
    EXPECT_FALSE(QFileInfo::exists(folder + ".partial"));
    ASSERT_FALSE(progress.isEmpty());
    // Progress starts at 0, ends at the size of model and config together and never goes back;
    // equal neighbours are allowed.
    EXPECT_EQ(progress.first(), 0);
    EXPECT_EQ(progress.last(), voice(singleId).downloadSize());
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
    ASSERT_EQ(m_log.size(), 2);
    // The 300031 bytes are announced as 1 MB, so a small voice does not show up as 0 MB.
    EXPECT_TRUE(m_log[0].startsWith(QStringLiteral("Stimme: lade „Velmar · mittel“ (1 MB) von http://127.0.0.1:")));
    EXPECT_EQ(m_log[1], QStringLiteral("Stimme: „Velmar · mittel“ geladen"));
    EXPECT_EQ(store().downloadedVoices().size(), 1);

    // Installed now: no second transfer.
    const int requests = m_server->requests().size();
    EXPECT_TRUE(wait(store().ensure(voice(singleId))).ok());
    EXPECT_EQ(m_server->requests().size(), requests);
}

TEST_F(PiperVoiceStoreTest, concurrentCallersShareOneDownload)
{
    // Both calls are made before the event loop gets to run, so the second one meets a download
    // that is still under way. Each file may be requested once only, and both callers get the same
    // result.
    auto first = store().ensure(voice(singleId));
    auto second = store().ensure(voice(singleId));
    const VoiceFilesResult a = wait(first);
    const VoiceFilesResult b = wait(second);
    EXPECT_TRUE(a.ok());
    EXPECT_EQ(a, b);
    const QByteArray model = "/hub/" + revision.toLatin1() + "/" + modelPath(singleId).toLatin1();
    EXPECT_EQ(m_server->requestsTo(model).size(), 1);
    EXPECT_EQ(m_server->requestsTo(model + ".json").size(), 1);
}

TEST_F(PiperVoiceStoreTest, failedDownloadsLeaveNothingBehind)
{
    // Only the model is missing, the config would be served; one failed file is enough to fail the
    // whole voice.
    serve(singleId, 404, 200);
    const VoiceFilesResult missing = wait(store().ensure(voice(singleId)));
    EXPECT_EQ(missing, VoiceFilesResult(PiperError::download(QStringLiteral("HTTP 404"))));
    EXPECT_FALSE(QFileInfo::exists(QDir(m_voicesFolder).filePath(singleId + ".partial")));
    EXPECT_FALSE(QFileInfo::exists(QDir(m_voicesFolder).filePath(singleId)));
    EXPECT_TRUE(store().downloads().isEmpty());
    EXPECT_FALSE(store().downloadedIds().contains(singleId));
    EXPECT_EQ(m_log.last(), QStringLiteral("Stimme: Laden von „Velmar · mittel“ fehlgeschlagen – ") +
                                PiperError::download(QStringLiteral("HTTP 404")).errorDescription());
}

TEST_F(PiperVoiceStoreTest, damagedOrOversizedFileFailsTheChecksumAndKeepsTheOldFolder)
{
    // An older copy of the voice (wrong size, so not installed) stays as it
    // was: only a verified download replaces it.
    const QString folder = QDir(m_voicesFolder).filePath(singleId);
    QDir().mkpath(folder);
    // The file marks the old folder: as long as it exists, the folder has not been replaced or
    // emptied.
    write(folder + "/keep", "old");

    QByteArray damaged = m_models[singleId];
    // Flips a single bit: byte 1000 is (1000 * 31 + 1) & 0xFF = 0x19 and becomes 0x59. The size
    // stays right, so only the digest can tell.
    damaged[1000] = static_cast<char>(damaged[1000] ^ 0x40);
    serve(singleId, 200, 200, damaged);
    EXPECT_EQ(wait(store().ensure(voice(singleId))), VoiceFilesResult(PiperError::checksum("Velmar · mittel")));
    EXPECT_TRUE(QFileInfo::exists(folder + "/keep"));
    EXPECT_FALSE(QFileInfo::exists(folder + ".partial"));

    // A server that sends more than the catalog's size is cut off.
    serve(singleId, 200, 200, m_models[singleId] + pattern(500000, 9));
    // The 800000 bytes begin with the 300000 correct ones. Cutting them off at the right size must
    // still not count as a good file, and the error is the same as for damaged content.
    EXPECT_EQ(wait(store().ensure(voice(singleId))), VoiceFilesResult(PiperError::checksum("Velmar · mittel")));
    EXPECT_TRUE(QFileInfo::exists(folder + "/keep"));
}

TEST_F(PiperVoiceStoreTest, removeDuringADownloadCancelsIt)
{
    const QByteArray model = "/hub/" + revision.toLatin1() + "/" + modelPath(singleId).toLatin1();
    // The model's request gets no answer, so the download cannot finish by itself before it is
    // removed.
    m_server->route("GET", model, TestResponse::never());
    auto pending = store().ensure(voice(singleId));
    // Waits until the request has reached the server, so that remove() meets a transfer in
    // progress and not one about to start.
    ASSERT_TRUE(TestEventLoop::waitUntil([&] { return !m_server->requestsTo(model).isEmpty(); }));
    store().remove(voice(singleId));
    const VoiceFilesResult result = wait(pending);
    // The waiting caller is told of a cancellation, which is kept apart from a failed download.
    // The log has a line for the broken-off transfer and one for the removal.
    EXPECT_TRUE(SpeechFailure::cancelledIn(result));
    EXPECT_FALSE(QFileInfo::exists(QDir(m_voicesFolder).filePath(singleId + ".partial")));
    EXPECT_TRUE(store().downloads().isEmpty());
    EXPECT_TRUE(m_log.contains(QStringLiteral("Stimme: Laden von „Velmar · mittel“ abgebrochen")));
    EXPECT_TRUE(m_log.contains(QStringLiteral("Stimme: „Velmar · mittel“ entfernt")));
}

TEST_F(PiperVoiceStoreTest, refreshJudgesSizesAndClearsLeftovers)
{
    install(singleId);
    install(multiId);
    // One byte short: not installed.
    QFile model(QDir(m_voicesFolder).filePath(multiId + "/" + multiId + ".onnx"));
    // 999 bytes instead of 1000: the size alone makes the voice count as not installed.
    ASSERT_TRUE(model.resize(m_models[multiId].size() - 1));
    QDir voices(m_voicesFolder);
    // Three folders the store did not install: a broken-off download, a voice the catalog does not
    // know, and one whose name is no voice id. The first two are cleared away, the last one is not
    // the store's to delete.
    voices.mkpath("de_DE-velmar-medium.partial");
    voices.mkpath("de_DE-retired-low");
    voices.mkpath("notes");
    // The link has a name like a voice and points at the folder that contains the voices folder.
    // Deleting through it would take all of this test's data along, so only the link itself may
    // go.
    QFile::link(m_data.path(), voices.filePath("de_DE-link-low"));

    // The first call of store() in this test: the new store has looked through the folder by the
    // time it answers.
    EXPECT_EQ(store().downloadedIds(), QSet<QString>{singleId});
    EXPECT_FALSE(voices.exists("de_DE-velmar-medium.partial"));
    EXPECT_FALSE(voices.exists("de_DE-retired-low"));
    // isSymLink() looks at the link itself, while exists() would follow it to its target.
    EXPECT_FALSE(QFileInfo(voices.filePath("de_DE-link-low")).isSymLink());
    EXPECT_TRUE(QFileInfo::exists(m_data.filePath("voices"))); // the link's target survived
    EXPECT_TRUE(voices.exists("notes"));

    // Deleted behind the store's back: ensure downloads again.
    QFile::remove(voices.filePath(singleId + "/" + singleId + ".onnx.json"));
    EXPECT_TRUE(wait(store().ensure(voice(singleId))).ok());
    // Model and config are both fetched again although only the config was gone. These are the
    // first requests of the test, so nothing was loaded before.
    EXPECT_EQ(m_server->requests().size(), 2);
}

TEST_F(PiperVoiceStoreTest, renderSpeaksIntoThePrivateFolder)
{
    const QString standIn = SpeechTestKit::espeakStandIn();
    // The program used here needs espeak-ng to make sound; only these two folders are searched,
    // not the PATH.
    if (QStandardPaths::findExecutable(QStringLiteral("espeak-ng"), {"/usr/bin", "/bin"}).isEmpty()) {
        GTEST_SKIP() << "espeak-ng is not installed (scripts/deps)";
    }
    install(singleId);
    // The voice has a single speaker, so speaker 3 does not exist, and the rendering has to
    // succeed all the same.
    const SpeechRenderResult result =
        wait(store(standIn).render(QStringLiteral("Bitte  warten."), PiperVoiceRef(singleId, 3)).result());
    ASSERT_TRUE(result.ok()) << (result.error().isCancelled() ? "cancelled"
                                                              : result.error().errorDescription().toStdString());
    EXPECT_EQ(QFileInfo(result.value()).absolutePath(), SpeechTempFolder(m_runtime.path()).path());
    // The result is the only file in the folder, so no working file is left next to it.
    EXPECT_EQ(speechFiles(), QStringList{QFileInfo(result.value()).fileName()});
    QFile file(result.value());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_TRUE(WavInfo::hasSpeech(file.readAll()));
    ASSERT_FALSE(m_log.isEmpty());
    // The text has 14 characters with its double space; 13 are reported because runs of spaces are
    // reduced to one before speaking.
    EXPECT_TRUE(m_log.last().startsWith(QStringLiteral("Piper: „Velmar · mittel“, 13 Zeichen in ")))
        << m_log.last().toStdString();
    EXPECT_TRUE(store().rendering().isEmpty());
}

TEST_F(PiperVoiceStoreTest, renderFailures)
{
    // Nothing speakable and unknown voices fail before any download.
    EXPECT_EQ(wait(store().render(QStringLiteral(" \n "), PiperVoiceRef(singleId, 0)).result()),
              SpeechRenderResult(PiperError::noAudio()));
    EXPECT_EQ(
        wait(store().render(QStringLiteral("Hallo"), PiperVoiceRef(QStringLiteral("de_DE-gone-low"), 0)).result()),
        SpeechRenderResult(PiperError::voiceNotInstalled(QStringLiteral("Unbekannte Stimme"))));
    // No voice is installed at this point, so a download would have shown up as a request.
    EXPECT_TRUE(m_server->requests().isEmpty());

    // A program that writes silence: no audio, its file deleted, a failure line.
    install(singleId);
    // Needed because store() would otherwise return the existing store with its old program.
    m_store.reset();
    // Goes through the arguments until it finds the one after --output_file, reads its input to
    // the end and then writes a WAV header without any samples. The program ends well and leaves a
    // file, so the store has to look inside it to notice that nothing was spoken.
    const QString silent =
        program("out=''; while [ $# -gt 0 ]; do [ \"$1\" = --output_file ] && out=$2; shift; done\n"
                "cat > /dev/null\n"
                "printf 'RIFF\\044\\000\\000\\000WAVEfmt \\020\\000\\000\\000\\001\\000\\001\\000"
                "\\042\\126\\000\\000\\104\\254\\000\\000\\002\\000\\020\\000data\\000\\000\\000\\000' > \"$out\"");
    EXPECT_EQ(wait(store(silent).render(QStringLiteral("Hallo"), PiperVoiceRef(singleId, 0)).result()),
              SpeechRenderResult(PiperError::noAudio()));
    EXPECT_TRUE(speechFiles().isEmpty());
    EXPECT_EQ(m_log.last(),
              QStringLiteral("Piper: „Velmar · mittel“ fehlgeschlagen – ") + PiperError::noAudio().errorDescription());

    // The program's own failure passes through.
    m_store.reset();
    // Exit code and error output both reach the caller; the line break that echo adds is gone from
    // the message.
    EXPECT_EQ(wait(store(program("echo 'kaputt' >&2; exit 7"))
                       .render(QStringLiteral("Hallo"), PiperVoiceRef(singleId, 0))
                       .result()),
              SpeechRenderResult(PiperError::failed(7, QStringLiteral("kaputt"))));
    EXPECT_TRUE(speechFiles().isEmpty());
}

TEST_F(PiperVoiceStoreTest, renderPassesTheSpeakerAndHoldsTheVoiceWhileRunning)
{
    install(singleId);
    install(multiId);
    const QString arguments = m_data.filePath("arguments");
    const QString fifo = m_data.filePath("gate");
    // Nobody opens the FIFO for writing, so the script hangs there until it is cancelled. If it
    // got further, its exit code 3 would turn up as a failure and not as a cancellation.
    ASSERT_EQ(mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    // Records its arguments, then waits at the FIFO until the test lets it go.
    const QString waiting =
        program("printf '%s\\n' \"$@\" > '" + arguments.toUtf8() + "'\nread line < '" + fifo.toUtf8() + "'\nexit 3");
    // The voice has speakers 0 to 7, so 12 is out of range and the voice's default, 4, has to be
    // passed on.
    const SpeechRender render = store(waiting).render(QStringLiteral("Hallo"), PiperVoiceRef(multiId, 12));
    // Once the arguments are written the script is known to be running, which the next checks
    // depend on.
    ASSERT_TRUE(TestEventLoop::waitUntil([&] { return QFileInfo(arguments).size() > 0; }));
    EXPECT_EQ(store().rendering().value(multiId), 1);
    // A voice that is being spoken is not removed: it stays in the list and its folder stays on
    // disk.
    store().remove(voice(multiId));
    EXPECT_TRUE(store().downloadedIds().contains(multiId));
    EXPECT_TRUE(QFileInfo::exists(QDir(m_voicesFolder).filePath(multiId)));

    render.cancel();
    const SpeechRenderResult result = wait(render.result());
    EXPECT_TRUE(SpeechFailure::cancelledIn(result));
    EXPECT_TRUE(speechFiles().isEmpty());
    EXPECT_TRUE(store().rendering().isEmpty());
    QFile recorded(arguments);
    ASSERT_TRUE(recorded.open(QIODevice::ReadOnly));
    // The script prints one argument per line, so the value of --speaker is the line after it.
    const QList<QByteArray> lines = recorded.readAll().split('\n');
    EXPECT_TRUE(lines.contains("--speaker"));
    EXPECT_EQ(lines[lines.indexOf("--speaker") + 1], "4");
}

TEST_F(PiperVoiceStoreTest, goingAwayEndsARunningSpeechProgram)
{
    install(singleId);
    const QString pidFile = m_data.filePath("pid");
    // Tells its process number, then speaks for a minute.
    const QString slow = program("echo $$ > '" + pidFile.toUtf8() + "'\nexec sleep 60");
    const SpeechRender render = store(slow).render(QStringLiteral("Hallo"), PiperVoiceRef(singleId, 0));
    ASSERT_TRUE(TestEventLoop::waitUntil([&] { return QFileInfo(pidFile).size() > 0; }));
    QFile written(pidFile);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    const pid_t pid = written.readAll().trimmed().toInt();
    // Text that is no number would give 0, and kill() takes 0 and negative numbers for process
    // groups.
    ASSERT_GT(pid, 0);

    // As when the application quits in the middle of an announcement.
    m_store.reset();
    // Signal 0 only asks whether the process exists. A process that has ended but has not been
    // waited for still counts as existing, so the store has to end the program and collect it
    // before its destructor returns. The render handle is still held here and must not keep the
    // program alive.
    EXPECT_EQ(kill(pid, 0), -1) << "the speech program outlived its store";
}
