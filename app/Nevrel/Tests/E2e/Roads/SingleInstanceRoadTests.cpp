// One copy of the real application per user: starts in the same moment (a
// double click on the launcher) leave one copy, the others hand over to it;
// a build an update started takes over from a copy that hangs while it
// quits, and that copy's end leaves the new one reachable.

#include "BareSandboxTest.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <algorithm>
#include <array>
#include <csignal>
#include <iostream>
#include <memory>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace {

const QString handedOver = QStringLiteral("already running");

class SingleInstanceRoadTest : public BareSandboxTest {
protected:
    void SetUp() override
    {
        BareSandboxTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        QString error;
        // Nothing to set up, so no wizard opens.
        ASSERT_TRUE(session.seed(QJsonObject{{QStringLiteral("ranBefore"), true}}, &error)) << error.toStdString();
    }

    QString socketPath() { return session.sandbox().runtimeDir() + QStringLiteral("/nevrel.sock"); }

    // The socket file's inode, 0 when there is none.
    ino_t socketInode()
    {
        struct stat info { };
        return ::stat(QFile::encodeName(socketPath()).constData(), &info) == 0 ? info.st_ino : 0;
    }

    // One more start, as a person makes it: it must find the running copy,
    // hand over and end.
    ::testing::AssertionResult laterStartHandsOver()
    {
        RunningApp later;
        QString error;
        if (!later.start(session.sandbox().environment(), &error))
            return ::testing::AssertionFailure() << error.toStdString();
        if (!AppSession::waitFor([&] { return !later.isRunning(); }, 20000)) {
            later.stop();
            return ::testing::AssertionFailure() << "a later start kept running: " << later.log().toStdString();
        }
        if (!later.log().contains(handedOver))
            return ::testing::AssertionFailure() << "a later start did not hand over: " << later.log().toStdString();
        return ::testing::AssertionSuccess();
    }

    void startTenAtOnce(int round);
};

// Ten starts at once, as in the test below; the copy that stays is ended
// at the end.
void SingleInstanceRoadTest::startTenAtOnce(int round)
{
    // Each start waits at a door (a named pipe it reads a line from) and
    // runs the application when its line comes; all lines come in one write
    // once all ten wait.
    const QString door = session.sandbox().scratch() + QStringLiteral("/door-%1").arg(round);
    ASSERT_EQ(::mkfifo(QFile::encodeName(door).constData(), 0600), 0);
    // Held open for writing, so a start opens the door without waiting.
    const int opener = ::open(QFile::encodeName(door).constData(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(opener, 0);
    constexpr int starts = 10;
    std::array<std::unique_ptr<QProcess>, starts> apps;
    for (auto& app : apps) {
        app = std::make_unique<QProcess>();
        app->setProcessEnvironment(session.sandbox().environment());
        app->setProcessChannelMode(QProcess::MergedChannels);
        app->start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QStringLiteral(R"(read -r _ < "$1"; exec "$2")"),
                                               QStringLiteral("sh"), door, RunningApp::executable()});
        ASSERT_TRUE(app->waitForStarted(10000)) << app->errorString().toStdString();
    }
    const auto waitsAtTheDoor = [&door](const QProcess& app) {
        return QFileInfo(QStringLiteral("/proc/%1/fd/0").arg(app.processId())).symLinkTarget() == door;
    };
    ASSERT_TRUE(AppSession::waitFor(
        [&] { return std::all_of(apps.begin(), apps.end(), [&](const auto& app) { return waitsAtTheDoor(*app); }); }));
    const QByteArray lines(starts, '\n');
    ASSERT_EQ(::write(opener, lines.constData(), std::size_t(lines.size())), ssize_t(lines.size()));
    ::close(opener);

    const auto running = [&] {
        int count = 0;
        for (const auto& app : apps)
            count += app->state() != QProcess::NotRunning ? 1 : 0;
        return count;
    };
    // The copy that listens stays; the others end once they handed over.
    // A second copy keeps running too.
    AppSession::waitFor([&] { return running() <= 1; }, 30000);
    ASSERT_TRUE(AppSession::waitFor([&] { return socketInode() != 0; }, 30000));
    EXPECT_EQ(running(), 1);
    int handed = 0;
    QString logs;
    for (const auto& app : apps) {
        if (app->state() != QProcess::NotRunning)
            continue;
        const QString log = QString::fromLocal8Bit(app->readAll());
        if (log.contains(handedOver) && app->exitCode() == 0)
            ++handed;
        logs += log;
    }
    EXPECT_EQ(handed, starts - 1) << logs.toStdString();
    EXPECT_TRUE(laterStartHandsOver());
    QString stayed;
    for (auto& app : apps) {
        if (app->state() == QProcess::NotRunning)
            continue;
        app->terminate();
        if (!app->waitForFinished(15000))
            app->kill();
        stayed += QString::fromLocal8Bit(app->readAll()) + QStringLiteral("----\n");
    }
    EXPECT_EQ(running(), 0);
    // A copy that ends takes its own name with it.
    EXPECT_TRUE(AppSession::waitFor([&] { return socketInode() == 0; }, 10000));
    if (HasFailure())
        std::cerr << "The copies that stayed:\n" << stayed.toStdString();
}

// The race is decided in the few milliseconds of each start, so it is run
// a few times.
TEST_F(SingleInstanceRoadTest, TenStartsAtOnceLeaveOneCopyAndNineThatHandedOver)
{
    for (int round = 0; round < 3 && !HasFailure(); ++round) {
        SCOPED_TRACE(round);
        startTenAtOnce(round);
    }
}

TEST_F(SingleInstanceRoadTest, ABuildAnUpdateStartedStaysReachableWhenTheOldCopyHangsWhileQuitting)
{
    QString error;
    ASSERT_TRUE(session.launch(&error)) << error.toStdString();
    ASSERT_TRUE(session.waitFor([&] { return socketInode() != 0; })) << session.diagnostics().toStdString();
    ASSERT_TRUE(laterStartHandsOver());
    const ino_t oldSocket = socketInode();

    // The old copy hangs on its way out: it takes no calls any more and
    // holds the name.
    const auto oldCopy = pid_t(session.app().pid());
    ASSERT_EQ(::kill(oldCopy, SIGSTOP), 0);
    RunningApp newBuild;
    ASSERT_TRUE(newBuild.start(session.sandbox().environment(), &error,
                               {QStringLiteral("--replaced-build"), QStringLiteral("1")}))
        << error.toStdString();
    // The new build takes the name once it stops waiting for the old copy.
    const bool taken = AppSession::waitFor([&] { return socketInode() != 0 && socketInode() != oldSocket; }, 60000);
    ::kill(oldCopy, SIGCONT);
    ASSERT_TRUE(taken) << newBuild.log().toStdString();

    // Then the old copy ends after all.
    session.quit();
    EXPECT_TRUE(newBuild.isRunning()) << newBuild.log().toStdString();
    EXPECT_NE(socketInode(), 0U) << "the old copy's end took the new build's socket";
    EXPECT_TRUE(laterStartHandsOver());
    EXPECT_TRUE(newBuild.isRunning());
    newBuild.stop();
}

} // namespace
