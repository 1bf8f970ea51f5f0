#include "Services/Sound/PiperRunner.h"

#include "Media/Audio/AnnouncementAudio.h"
#include "Media/Audio/Loudness.h"
#include "Media/Audio/WavInfo.h"
#include "Platform/SpawnProgramRunner.h"
#include "Services/Sound/PiperCommand.h"

#include "SpeechTestKit.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThreadPool>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

const SpawnProgramRunner spawner{};

// Small programs standing in for the speech program.
class PiperRunnerTest : public ::testing::Test {
protected:
    // Runs wait for their programs: two at once even on one processor.
    void SetUp() override { threads.setMaxThreadCount(4); }

    QString program(const QString& name, const QByteArray& body, QFile::Permissions permissions = executable())
    {
        const QString path = m_dir.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("#!/bin/sh\n" + body + "\n");
        file.close();
        file.setPermissions(permissions);
        return path;
    }

    static QFile::Permissions executable() { return QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner; }

    QString path(const QString& name) const { return m_dir.filePath(name); }

    static QByteArray contents(const QString& path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    static PiperRunResult run(const QString& program, const QStringList& arguments = {}, const QString& input = {},
                              double timeout = 30)
    {
        return PiperRunner::run(spawner, program, arguments, input, timeout);
    }

    QTemporaryDir m_dir;
    QThreadPool threads;
};

} // namespace

TEST_F(PiperRunnerTest, missingOrNotExecutableProgramStartsNothing)
{
    const QString marker = path("started");
    const QString notExecutable =
        program("plain", "touch '" + marker.toUtf8() + "'", QFile::ReadOwner | QFile::WriteOwner);
    for (const QString& candidate : {path("absent"), notExecutable, m_dir.path(), QString()}) {
        EXPECT_EQ(run(candidate), PiperRunResult(PiperError::missing())) << candidate.toStdString();
    }
    EXPECT_FALSE(QFile::exists(marker));
}

TEST_F(PiperRunnerTest, exitZeroIsSuccessWithTextArgumentsAndEnvironmentAsGiven)
{
    const QString out = path("seen");
    const QString script = program("echo", "{ printf '%s|%s|%s|' \"$PATH\" \"$LANG\" \"${HOME-unset}\"; pwd; "
                                           "printf '%s\\n' \"$@\"; cat; } > '" +
                                               out.toUtf8() + "'");
    const QString text = QStringLiteral("Grüße; $(rm -rf /) `x` \"q\"\n");
    ASSERT_TRUE(run(script, {"--model", "a b.onnx", "$HOME", "*"}, text).ok());
    const QString tmp = QFileInfo(QDir::tempPath()).canonicalFilePath();
    EXPECT_EQ(QString::fromUtf8(contents(out)), QStringLiteral("/usr/bin:/bin|de_DE.UTF-8|unset|") + tmp +
                                                    QStringLiteral("\n--model\na b.onnx\n$HOME\n*\n") + text);

    EXPECT_TRUE(run(program("quiet", "exit 0")).ok());
    // A program that reads nothing still ends by its exit status.
    EXPECT_TRUE(run(program("deaf", "exec 0<&-; exit 0"), {}, QString(300000, u'x')).ok());
}

TEST_F(PiperRunnerTest, nonZeroExitCarriesTheLastErrorLine)
{
    const auto twoLines = run(program("fail3", "echo 'erste Zeile' >&2; printf 'Modell fehlt  \\t\\n\\n' >&2; exit 3"));
    EXPECT_EQ(twoLines, PiperRunResult(PiperError::failed(3, QStringLiteral("Modell fehlt"))));
    EXPECT_EQ(twoLines.error().errorDescription(), QStringLiteral("Piper ist mit Fehler 3 beendet: Modell fehlt."));

    const auto silent = run(program("fail1", "exit 1"));
    EXPECT_EQ(silent, PiperRunResult(PiperError::failed(1, QString())));
    EXPECT_EQ(silent.error().errorDescription(), QStringLiteral("Piper ist mit Fehler 1 beendet."));

    const auto longLine = run(program("fail2", "printf 'x%.0s' $(seq 500) >&2; exit 2"));
    EXPECT_EQ(longLine.error().speechError()->text(), QString(200, u'x'));

    // A flood of error output keeps only its tail; the last line survives.
    const auto flood = run(program("flood", "seq 200000 >&2; echo 'letzte Zeile' >&2; exit 4"));
    EXPECT_EQ(flood, PiperRunResult(PiperError::failed(4, QStringLiteral("letzte Zeile"))));
}

TEST_F(PiperRunnerTest, lastLine)
{
    EXPECT_EQ(PiperRunner::lastLine("a\r\nb\r\n\r\n"), QStringLiteral("b"));
    EXPECT_EQ(PiperRunner::lastLine("a\x0b"
                                    "b\x0c"),
              QStringLiteral("b"));
    EXPECT_EQ(PiperRunner::lastLine("a\xe2\x80\xa8  b\t"), QStringLiteral("b"));
    EXPECT_EQ(PiperRunner::lastLine("\n\n"), QString());
    EXPECT_EQ(PiperRunner::lastLine("bad \xff byte"), QStringLiteral("bad \uFFFD byte"));
}

TEST_F(PiperRunnerTest, killedFromOutsideIsACrashWithItsSignal)
{
    EXPECT_EQ(run(program("kill9", "kill -KILL $$")), PiperRunResult(PiperError::crashed(SIGKILL)));
    EXPECT_EQ(run(program("segv", "kill -SEGV $$")), PiperRunResult(PiperError::crashed(SIGSEGV)));
    EXPECT_EQ(PiperError::crashed(9).errorDescription(), QStringLiteral("Piper ist abgestürzt (Signal 9)."));
}

TEST_F(PiperRunnerTest, timeoutStopsTheProgramWithTermAndThenKill)
{
    const QString marker = path("terms");
    const QString ready = path("ready");
    // Counts the TERMs it is sent and never ends by itself; once its trap
    // is set, it says so. It waits with the shell's own `wait`, which a
    // TERM cuts short, so the trap runs at once rather than after a
    // program in the foreground has ended.
    const QByteArray script = "trap 'echo term >> \"" + marker.toUtf8() + "\"' TERM\n" + ": > \"" + ready.toUtf8() +
                              "\"\n" + "while :; do sleep 1 & wait $!; done";
    const QString stubborn = program("stubborn", script);
    // A TERM that came before the trap was set (a shell slow to start on a
    // busy machine) ends the stand-in as it ends any program, and tells
    // nothing of the runner: such a run is made again with a longer time,
    // until the stand-in was ready in time.
    for (double timeout = 0.2;; timeout *= 2) {
        QFile::remove(marker);
        QFile::remove(ready);
        QElapsedTimer clock;
        clock.start();
        const auto result = run(stubborn, {}, {}, timeout);
        const qint64 elapsed = clock.elapsed();
        if (!QFile::exists(ready) && timeout < 10) {
            continue;
        }
        ASSERT_TRUE(QFile::exists(ready)) << "the stand-in did not set its trap within " << timeout << " s";
        EXPECT_EQ(result, PiperRunResult(PiperError::timeout(timeout)));
        // SIGKILL only after the second of grace.
        EXPECT_GE(elapsed, qint64(timeout * 1000) + 1000);
        EXPECT_EQ(contents(marker), QByteArray("term\n"));
        break;
    }

    // A program that ends on TERM ends at once, and still reports the time-out.
    EXPECT_EQ(run(program("sleeper", "exec sleep 30"), {}, {}, 0.1), PiperRunResult(PiperError::timeout(0.1)));
}

TEST_F(PiperRunnerTest, cancellingStopsTheRunningProgram)
{
    // The program tells its pid through a FIFO, so the test knows it runs.
    const QString fifo = path("pid");
    ASSERT_EQ(mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const PiperRun started = PiperRunner::start(
        threads, spawner, program("waiter", "echo $$ > '" + fifo.toUtf8() + "'; exec sleep 30"), {}, {}, 60);
    QFile pipe(fifo);
    ASSERT_TRUE(pipe.open(QIODevice::ReadOnly));
    const pid_t pid = pipe.readLine().trimmed().toInt();
    ASSERT_GT(pid, 0);
    started.cancel();
    started.result().waitForFinished();
    EXPECT_TRUE(SpeechFailure::cancelledIn(started.result().result()));
    // Reaped: the number is no longer ours.
    EXPECT_NE(waitpid(pid, nullptr, WNOHANG), pid);
    EXPECT_EQ(kill(pid, 0), -1);
}

TEST_F(PiperRunnerTest, cancelledBeforeTheStartLaunchesNothing)
{
    const QString marker = path("ran");
    auto cancellation = std::make_shared<ProgramCancellation>();
    cancellation->cancel();
    const auto result =
        PiperRunner::run(spawner, program("marker", "touch '" + marker.toUtf8() + "'"), {}, {}, 30, cancellation);
    EXPECT_TRUE(SpeechFailure::cancelledIn(result));
    EXPECT_FALSE(result.error().speechError());
    EXPECT_FALSE(QFile::exists(marker));
}

TEST_F(PiperRunnerTest, concurrentRunsDoNotWaitForEachOther)
{
    const QString fifo = path("gate");
    ASSERT_EQ(mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    // The first run waits until the second one has run to its end.
    const PiperRun first =
        PiperRunner::start(threads, spawner, program("reader", "read line < '" + fifo.toUtf8() + "'"), {}, {}, 60);
    const PiperRun second = PiperRunner::start(
        threads, spawner, program("writer", "echo go > '" + fifo.toUtf8() + "'; exit 5"), {}, {}, 60);
    second.result().waitForFinished();
    first.result().waitForFinished();
    EXPECT_EQ(second.result().result(), PiperRunResult(PiperError::failed(5, QString())));
    EXPECT_TRUE(first.result().result().ok());
}

TEST(PiperRunnerTimes, timeoutForCharacters)
{
    EXPECT_EQ(PiperRunner::timeoutForCharacters(0), 20.0);
    EXPECT_EQ(PiperRunner::timeoutForCharacters(-5), 20.0);
    EXPECT_DOUBLE_EQ(PiperRunner::timeoutForCharacters(10), 21.5);
    EXPECT_DOUBLE_EQ(PiperRunner::timeoutForCharacters(1000), 170.0);
}

TEST(PiperErrorText, descriptions)
{
    const struct {
        PiperError error;
        const char* expected;
    } cases[] = {
        {PiperError::timeout(20.9), "Piper hat nach 20 Sekunden keinen Ton geliefert und wurde beendet."},
        {PiperError::voiceNotInstalled("Velmar · mittel"), "Die Stimme „Velmar · mittel“ ist nicht geladen."},
        {PiperError::download("Zeitüberschreitung. "),
         "Die Stimme konnte nicht geladen werden: Zeitüberschreitung. Sie wird beim ersten Gebrauch aus dem Internet "
         "geladen – prüf die Verbindung und versuch es noch einmal."},
        {PiperError::checksum("Velmar · hoch"),
         "Die geladene Stimme „Velmar · hoch“ ist beschädigt (Prüfsumme stimmt nicht). Versuch es noch einmal."},
        {PiperError::missing(),
         "Die Sprachausgabe (Piper) ist nicht installiert. Sie gehört in den Ordner „lib/nevrel/piper“ unter dem "
         "Installationsort der App (zu /usr/bin/nevrel: /usr/lib/nevrel/piper/); die README erklärt, wie."},
        {PiperError::noAudio(), "Piper hat keinen Ton erzeugt. Steht im Text etwas Sprechbares?"},
        {PiperError::failed(2, "100% kaputt %1"), "Piper ist mit Fehler 2 beendet: 100% kaputt %1."},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.error.errorDescription(), QString::fromUtf8(c.expected));
    }
    EXPECT_NE(PiperError::failed(1, "a"), PiperError::failed(1, "b"));
    EXPECT_NE(PiperError::timeout(1), PiperError::crashed(1));
}

TEST_F(PiperRunnerTest, realSpeechProgramRendersAudibleGermanSpeech)
{
    const QString standIn = SpeechTestKit::espeakStandIn();
    if (QStandardPaths::findExecutable(QStringLiteral("espeak-ng"), {"/usr/bin", "/bin"}).isEmpty()) {
        GTEST_SKIP() << "espeak-ng is not installed (scripts/deps)";
    }
    const PiperVoice& voice = SpeechTestKit::shippedCatalog().defaultVoice();
    const QString output = path("speech.wav");
    const QStringList arguments = PiperCommand::arguments(
        PiperInstallation::besideExecutable(standIn), PiperVoiceFiles::of(voice, m_dir.path()), std::nullopt, output);
    const auto input = PiperCommand::input(QStringLiteral("Paket   bitte\nabstellen."));
    ASSERT_TRUE(input);
    const auto result =
        PiperRunner::run(spawner, standIn, arguments, *input, PiperRunner::timeoutForCharacters(input->size() - 1));
    ASSERT_TRUE(result.ok()) << (result.error().isCancelled() ? "cancelled"
                                                              : result.error().errorDescription().toStdString());

    const QByteArray bytes = contents(output);
    const auto info = WavInfo::parse(bytes);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->channels, 1);
    EXPECT_GT(info->duration(), 0.5);
    EXPECT_TRUE(WavInfo::hasSpeech(bytes));
    const auto loaded = AnnouncementAudio::load(output);
    ASSERT_TRUE(loaded);
    const float gain = *AnnouncementAudio::loudnessGain(*loaded);
    EXPECT_GT(gain, Loudness::linear(Loudness::maxCutDB));
    EXPECT_LT(gain, Loudness::linear(Loudness::maxBoostDB));

    // The stand-in refuses a command line without its output file, as piper does.
    const auto refused = PiperRunner::run(spawner, standIn, {"--quiet"}, *input, 30);
    ASSERT_FALSE(refused.ok());
    ASSERT_TRUE(refused.error().speechError());
    EXPECT_EQ(refused.error().speechError()->kind(), PiperError::Kind::failed);
}
