// The roads and the crawl run side by side, each in private namespaces of its
// own (in-private-network.sh), where each desktop's X server takes display
// :0. What an X server keeps on disk by its display's number must not be
// shared between them: servers that compiled their keymaps into one file at
// once ended without a keyboard, and the test that started one failed with
// "Xvfb gave no display" on a clean program.

#include "RoadSandbox.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QStringList>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include <signal.h>
#include <unistd.h>

TEST(PrivateNetwork, XServersStartedSideBySideEachComeUp)
{
    if (const std::optional<QString> reason = RoadSandbox::unavailableReason())
        GTEST_SKIP() << reason->toStdString();
    // As many as a busy machine's roads start at once, several times over:
    // one start in thirty lost its keyboard.
    constexpr int servers = 16;
    constexpr int rounds = 6;
    int failed = 0;
    QString firstFailure;
    for (int round = 0; round < rounds; ++round) {
        std::vector<std::unique_ptr<QProcess>> started;
        for (int i = 0; i < servers; ++i) {
            auto server = std::make_unique<QProcess>();
            // A group of its own: the namespaces' shell and its server go
            // together. A server left behind ends by itself.
            server->setChildProcessModifier([] { ::setsid(); });
            server->start(QStringLiteral(NEVREL_E2E_PRIVATE_NETWORK),
                          {QStringLiteral("timeout"), QStringLiteral("--foreground"), QStringLiteral("120"),
                           QStringLiteral("Xvfb"), QStringLiteral("-displayfd"), QStringLiteral("1"),
                           QStringLiteral("-nolisten"), QStringLiteral("tcp"), QStringLiteral("-noreset")});
            started.push_back(std::move(server));
        }
        for (const std::unique_ptr<QProcess>& server : started) {
            // Up the moment it names its display; one that ends first, or
            // names none within a long while, did not come up.
            QElapsedTimer waited;
            waited.start();
            while (!server->canReadLine() && server->state() != QProcess::NotRunning && waited.elapsed() < 60000)
                server->waitForReadyRead(1000);
            if (!server->canReadLine()) {
                ++failed;
                if (firstFailure.isEmpty())
                    firstFailure = QString::fromLocal8Bit(server->readAllStandardError()).trimmed();
            }
        }
        for (const std::unique_ptr<QProcess>& server : started) {
            if (server->state() == QProcess::NotRunning)
                continue;
            ::kill(-pid_t(server->processId()), SIGTERM);
            if (!server->waitForFinished(10000)) {
                ::kill(-pid_t(server->processId()), SIGKILL);
                server->waitForFinished(10000);
            }
        }
    }
    EXPECT_EQ(failed, 0) << failed << " of " << servers * rounds
                         << " X servers did not come up; the first said: " << firstFailure.toStdString();
}
