#include "App/ApplicationShell.h"
#include "App/SingleInstance.h"

#include "TestEventLoop.h"

#include <QFile>
#include <QTemporaryDir>

#include <thread>

#include <gtest/gtest.h>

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
    EXPECT_FALSE(later.notifyRunning(200)) << "nobody listens yet";
    ASSERT_TRUE(first.listen());
    int shown = 0;
    QObject::connect(&first, &SingleInstance::showRequested, [&] { ++shown; });

    // The first copy answers from its own event loop, so ask from a thread.
    bool answered = false;
    std::thread asker([&] { answered = SingleInstance(socketPath()).notifyRunning(2000); });
    EXPECT_TRUE(TestEventLoop::waitUntil([&] { return shown == 1; }));
    asker.join();
    EXPECT_TRUE(answered);
}

TEST_F(SingleInstanceTest, ASocketFileLeftByACrashedCopyIsTakenOver)
{
    QFile stale(socketPath());
    ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
    stale.close();
    SingleInstance instance(socketPath());
    EXPECT_FALSE(instance.notifyRunning(200));
    EXPECT_TRUE(instance.listen());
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
