// The real application with the tunnel mode "Immer" and a tunnel whose peer
// has a name that cannot be looked up (its name server never answers, so
// each start of the tunnel waits until it gives up), while the console
// answers directly: the program reaches the console directly, and what a
// person reads in the status panel and on the "Unterwegs" page says that
// only the tunnel fails, not that the console is reached on neither path,
// and no heading calls the tunnel ready, also while it is started again.

#include "DesktopRoad.h"
#include "ReadRoadTest.h"
#include "RoadSandbox.h"
#include "SilentNameServer.h"

#include <QDeadlineTimer>
#include <QJsonArray>

#include <gtest/gtest.h>

#include <algorithm>

namespace {

const QString peer = QStringLiteral("vpn.nevrel-e2e.invalid");
const QString onlyDirect = QStringLiteral("Konsole nur direkt erreichbar, nicht über den Tunnel (Endpoint");
const QString neither = QStringLiteral("weder direkt noch über den Tunnel");
const QString readyAtHome = QStringLiteral("Bereit · gerade zu Hause");

// The text of the first node that begins with `start`, if one does.
std::optional<QString> startingWith(const QList<AccessibleNode>& nodes, const QString& start)
{
    const auto found = std::find_if(nodes.cbegin(), nodes.cend(),
                                    [&](const AccessibleNode& node) { return node.name.startsWith(start); });
    return found == nodes.cend() ? std::nullopt : std::optional(found->name);
}

bool mentions(const QList<AccessibleNode>& nodes, const QString& part)
{
    return std::any_of(nodes.cbegin(), nodes.cend(),
                       [&](const AccessibleNode& node) { return node.name.contains(part); });
}

class TunnelProblemRoadTest : public ReadRoadTest {
protected:
    void startRoad() override
    {
        QString error;
        ASSERT_TRUE(sandbox.start({.cameras = {RoadSandbox::garden}, .windowManager = true, .trayHost = true}, &error))
            << error.toStdString();
        ASSERT_TRUE(nameServer.start(session.sandbox().scratch(), &error)) << error.toStdString();
        const QString config =
            QStringLiteral("[Interface]\nPrivateKey = yAnz5TF+lXXJte14tji3zlMNq+hd2rYUIgJBgB3fBmk=\nAddress = "
                           "10.7.0.2/32\n\n[Peer]\nPublicKey = xTIBA5rboUvnH4htodjb6e697QjLERt1NAB4mZqp8Dg=\n"
                           "Endpoint = %1:51820\nAllowedIPs = 192.168.1.0/24\n")
                .arg(peer);
        const QJsonObject configuration = sandbox.configured(
            QJsonArray(),
            {{QStringLiteral("tunnel"), QJsonObject{{QStringLiteral("config"), config},
                                                    {QStringLiteral("endpoint"), peer + QStringLiteral(":51820")}}}});
        ASSERT_TRUE(sandbox.seedAndLaunch(configuration, &error, ScreenReader::environment())) << error.toStdString();
    }

    qsizetype failedStarts() const
    {
        return session.app().linesWith(QStringLiteral("Tunnel: Start fehlgeschlagen")).size();
    }

    SilentNameServer nameServer;
};

TEST_F(TunnelProblemRoadTest, WhileTheConsoleIsReachedDirectlyOnlyTheTunnelIsSaidToFail)
{
    // The tunnel cannot start; the console is reached directly.
    ASSERT_TRUE(session.waitFor([&] { return failedStarts() >= 1; }))
        << "the tunnel did not fail to start" << session.diagnostics().toStdString();
    ASSERT_TRUE(sandbox.eventStreamOpen()) << session.diagnostics().toStdString();

    // The status panel: at home, and why the tunnel does not carry.
    const ScreenReader& reader = road.reader();
    QString error;
    ASSERT_TRUE(road.openPanel(&error)) << error.toStdString();
    QList<AccessibleNode> seen;
    const bool panelSays = reader.waitUntil(
        [](const QList<AccessibleNode>& nodes) {
            return DesktopRoad::says(nodes, QStringLiteral("Zu Hause")) &&
                   startingWith(nodes, QStringLiteral("Konsole ")).has_value();
        },
        &seen);
    AppSession::saveScreenshot(session.display().grab(QRect(0, 0, 1920, 1080)), QStringLiteral("tunnel-problem-panel"));
    ASSERT_TRUE(panelSays) << "the panel shows:" << ScreenReader::describe(seen).toStdString();
    const std::optional<QString> panelReason = startingWith(seen, onlyDirect);
    EXPECT_TRUE(panelReason.has_value()) << "the panel shows:" << ScreenReader::describe(seen).toStdString();
    EXPECT_TRUE(panelReason.value_or(QString()).contains(peer)) << panelReason.value_or(QString()).toStdString();
    EXPECT_FALSE(mentions(seen, neither)) << "the panel shows:" << ScreenReader::describe(seen).toStdString();

    // The "Unterwegs" page: the tunnel does not start, and the same reason.
    ASSERT_NO_FATAL_FAILURE(press(QStringLiteral("Einstellungen …")));
    ASSERT_NO_FATAL_FAILURE(press(QStringLiteral("Unterwegs")));
    const bool pageSays = reader.waitUntil(
        [](const QList<AccessibleNode>& nodes) {
            return DesktopRoad::says(nodes, QStringLiteral("Jetzt testen")) &&
                   startingWith(nodes, QStringLiteral("Konsole ")).has_value();
        },
        &seen);
    AppSession::saveScreenshot(session.display().grab(QRect(0, 0, 1920, 1080)), QStringLiteral("tunnel-problem-page"));
    ASSERT_TRUE(pageSays) << "the page shows:" << ScreenReader::describe(seen).toStdString();
    EXPECT_TRUE(DesktopRoad::says(seen, QStringLiteral("Tunnel startet nicht")))
        << "the page shows:" << ScreenReader::describe(seen).toStdString();
    EXPECT_FALSE(DesktopRoad::says(seen, readyAtHome))
        << "the page shows:" << ScreenReader::describe(seen).toStdString();
    EXPECT_EQ(startingWith(seen, QStringLiteral("Konsole ")), panelReason);

    // Through the router's next try, 30 s after the first, which waits for
    // the name as long as the first did, the page says the same.
    const QDeadlineTimer through(120000);
    bool triedAgain = false;
    while (!through.hasExpired()) {
        seen = reader.read();
        EXPECT_FALSE(DesktopRoad::says(seen, readyAtHome)) << ScreenReader::describe(seen).toStdString();
        EXPECT_FALSE(mentions(seen, neither)) << ScreenReader::describe(seen).toStdString();
        if (HasFailure() || triedAgain)
            break;
        triedAgain = failedStarts() >= 2;
        session.waitFor([] { return false; }, 500);
    }
    EXPECT_TRUE(triedAgain) << session.diagnostics().toStdString();
    EXPECT_TRUE(session.app().isRunning()) << session.diagnostics().toStdString();
}

} // namespace
