/*
 * Tests how copies of the application agree, through one socket path, on which of them runs. The
 * copies are SingleInstance objects in one process: the listening one lives in the test's thread,
 * and a copy that needs its answer asks from a second thread while the test runs the event loop.
 * The cases cover a handover to the running copy, leftover files, waiting for a release and taking
 * over the name. Two separate tests check the fallback socket path and the parsing of the replaced
 * build's number.
 */
#include "App/ApplicationShell.h"
#include "App/SingleInstance.h"

#include "TestEventLoop.h"

#include <QFile>
#include <QTemporaryDir>

#include <memory>
#include <optional>
#include <thread>

#include <QFileInfo>

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

// Every test gets a new fixture and with it a new temporary folder, so a socket from one test
// cannot answer in another.
class SingleInstanceTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { TestEventLoop::ensureApplication(); }
    QTemporaryDir folder;
    QString socketPath() const { return folder.filePath(QStringLiteral("nevrel.sock")); }
};

TEST_F(SingleInstanceTest, ALaterStartReachesTheFirstAndAsksItToShowItself)
{
    SingleInstance first(socketPath());
    SingleInstance later(socketPath());
    // Constructing an instance does not claim the name; only listen() does, so asking at this
    // point fails.
    EXPECT_FALSE(later.notifyRunning(200)) << "nobody listens yet";
    ASSERT_TRUE(first.listen());
    int shown = 0;
    QObject::connect(&first, &SingleInstance::showRequested, [&] { ++shown; });

    // The first copy answers from its own event loop, so ask from a thread.
    bool answered = false;
    std::thread asker([&] { answered = SingleInstance(socketPath()).notifyRunning(2000); });
    // Waiting runs the event loop that lets the first copy answer. A plain join() here would block
    // that loop until the asker gave up.
    EXPECT_TRUE(TestEventLoop::waitUntil([&] { return shown == 1; }));
    asker.join();
    EXPECT_TRUE(answered);
}

TEST_F(SingleInstanceTest, ASocketFileLeftByACrashedCopyIsTakenOver)
{
    // An ordinary file takes the place of the dead socket: the path exists, but nobody answers
    // behind it.
    QFile stale(socketPath());
    ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
    stale.close();
    SingleInstance instance(socketPath());
    EXPECT_FALSE(instance.notifyRunning(200));
    EXPECT_TRUE(instance.listen());
}

TEST_F(SingleInstanceTest, ANewBuildWaitsUntilTheCopyItReplacesHasLetGo)
{
    SingleInstance old(socketPath());
    ASSERT_TRUE(old.listen());
    std::optional<bool> waited;
    std::thread newBuild([&] { waited = SingleInstance(socketPath()).waitUntilReleased(5000); });
    // Keeps the old copy's event loop running while the new build waits, and releases the name
    // well within its 5000 ms limit.
    TestEventLoop::spin(600);
    old.release();
    newBuild.join();
    ASSERT_TRUE(waited.has_value());
    EXPECT_TRUE(*waited);
    // The old object still exists here, so it is release() and not destruction that freed the
    // name.
    EXPECT_FALSE(SingleInstance(socketPath()).notifyRunning(200));
    // A copy that does not let go is waited for only so long.
    SingleInstance holder(socketPath());
    ASSERT_TRUE(holder.listen());
    EXPECT_FALSE(SingleInstance(socketPath()).waitUntilReleased(300));
}

TEST_F(SingleInstanceTest, ALiveCopysSocketIsNeverTakenForALeftoverFile)
{
    SingleInstance first(socketPath());
    ASSERT_TRUE(first.listen());
    int shown = 0;
    QObject::connect(&first, &SingleInstance::showRequested, [&] { ++shown; });

    // The refused instance is a temporary that is destroyed at once. The handover below shows that
    // neither the refusal nor that destruction removed the first copy's socket.
    EXPECT_FALSE(SingleInstance(socketPath()).listen()) << "a second listen took the name";
    std::optional<SingleInstance::Start> found;
    std::thread later([&] { found = SingleInstance(socketPath()).begin(); });
    EXPECT_TRUE(TestEventLoop::waitUntil([&] { return shown == 1; }));
    later.join();
    EXPECT_EQ(found, SingleInstance::Start::handedOver);
}

TEST_F(SingleInstanceTest, ACopyThatGoesLeavesTheNameOfTheBuildThatTookItOver)
{
    // Held by pointer so that it can be destroyed in the middle of the test, after the new build
    // has taken the name.
    auto old = std::make_unique<SingleInstance>(socketPath());
    ASSERT_TRUE(old->listen());
    SingleInstance newBuild(socketPath());
    // With takeOver, begin() reports first although the old copy is still listening; listen() then
    // claims the name.
    ASSERT_EQ(newBuild.begin(SingleInstance::Holder::takeOver), SingleInstance::Start::first);
    ASSERT_TRUE(newBuild.listen());
    int shown = 0;
    QObject::connect(&newBuild, &SingleInstance::showRequested, [&] { ++shown; });

    // Both steps happen after the takeover, and neither may delete the socket file, which now
    // belongs to the new build.
    old->release();
    old.reset();
    EXPECT_TRUE(QFileInfo::exists(socketPath()));
    bool answered = false;
    std::thread asker([&] { answered = SingleInstance(socketPath()).notifyRunning(2000); });
    EXPECT_TRUE(TestEventLoop::waitUntil([&] { return shown == 1; }));
    asker.join();
    EXPECT_TRUE(answered);
}

TEST(SingleInstancePath, WithoutARuntimeFolderTheSocketGoesToAPrivateFolderOfTheUser)
{
    QTemporaryDir cache;
    // A null array means the variable was not set, as opposed to set but empty, so the restoring
    // lines can tell the two apart.
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    const QByteArray cacheHome = qgetenv("XDG_CACHE_HOME");
    qunsetenv("XDG_RUNTIME_DIR");
    qputenv("XDG_CACHE_HOME", QFile::encodeName(cache.path()));
    const QString path = SingleInstance::standardSocketPath();
    // Restored before the first check, because a failing ASSERT leaves the test and would pass the
    // changed environment on to later ones.
    runtime.isNull() ? qunsetenv("XDG_RUNTIME_DIR") : qputenv("XDG_RUNTIME_DIR", runtime);
    cacheHome.isNull() ? qunsetenv("XDG_CACHE_HOME") : qputenv("XDG_CACHE_HOME", cacheHome);

    EXPECT_TRUE(path.startsWith(cache.path() + u'/')) << path.toStdString();
    struct stat info { };
    ASSERT_EQ(::stat(QFile::encodeName(QFileInfo(path).path()).constData(), &info), 0);
    // The mask also covers the set-id and sticky bits, so the folder must have exactly the owner's
    // rights and nothing else.
    EXPECT_EQ(info.st_mode & 07777U, 0700U);
    EXPECT_EQ(info.st_uid, ::getuid());
}

TEST(ApplicationShellArguments, TheReplacedBuildIsReadOnlyWhenItIsAPositiveNumber)
{
    struct Case {
        QStringList arguments;
        std::optional<qint64> build;
    };
    const QString flag = QStringLiteral("--replaced-build");
    const QString program = QStringLiteral("nevrel");
    const Case cases[] = {
        {{program}, std::nullopt},
        {{program, flag, QStringLiteral("41")}, 41},
        {{program, flag}, std::nullopt},
        {{program, flag, QStringLiteral("../41")}, std::nullopt},
        {{program, flag, QStringLiteral("-3")}, std::nullopt},
        {{program, flag, QStringLiteral("0")}, std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ApplicationShell::replacedBuild(c.arguments), c.build) << c.arguments.join(u' ').toStdString();
    }
}
