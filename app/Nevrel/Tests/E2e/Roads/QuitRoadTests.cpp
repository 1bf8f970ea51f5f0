// The ways a desktop ends the real application (the session's SIGTERM, a
// terminal's Ctrl+C, a closed terminal's SIGHUP) end it the ordered way:
// what changed just before is stored for the next start.

#include "BareSandboxTest.h"
#include "CameraEntry.h"
#include "RoadSandbox.h"
#include "SilentNameServer.h"

#include "Platform/IniUserDefaults.h"
#include "Services/Events/EventLog.h"

#include "AppCore/EventHistory.h"
#include "AppCore/JsonRead.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusReply>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMap>
#include <QNetworkDatagram>
#include <QProcess>
#include <QUdpSocket>

#include <csignal>
#include <ostream>

#include <gtest/gtest.h>

namespace {

struct QuitSignal {
    int number;
    const char* name;
};

void PrintTo(const QuitSignal& signal, std::ostream* out)
{
    *out << signal.name;
}

class QuitRoadTest : public ::testing::TestWithParam<QuitSignal> {
protected:
    void SetUp() override
    {
        if (const std::optional<QString> reason = RoadSandbox::unavailableReason())
            GTEST_SKIP() << reason->toStdString();
        QString error;
        ASSERT_TRUE(sandbox.start({.cameras = {RoadSandbox::garden}}, &error)) << error.toStdString();
    }

    int snapshotRequests() { return console.requestsTo("/v1/cameras/cam-garden/snapshot"); }

    // The event history as the next start reads it.
    std::optional<EventHistory> storedHistory()
    {
        IniUserDefaults defaults(session.sandbox().configHome() + QStringLiteral("/nevrel/defaults.ini"));
        const std::optional<QByteArray> data = defaults.data(EventLog::storageKey.toString());
        if (!data)
            return std::nullopt;
        const std::optional<QJsonValue> json = JsonRead::parse(*data);
        return json ? EventHistory::fromJson(*json) : std::nullopt;
    }

    RoadSandbox sandbox;
    AppSession& session = sandbox.session();
    LoopbackConsole& console = sandbox.console();
};

TEST_P(QuitRoadTest, AnEventRecordedJustBeforeTheSignalIsStoredAtTheNextStart)
{
    const WebhookMapping garden =
        CameraEntry::forCamera(QStringLiteral("cam-garden"), QStringLiteral("Garten"), {TriggerKind::motion});
    QString error;
    ASSERT_TRUE(sandbox.seedAndLaunch(sandbox.configured(QJsonArray{CameraEntry::stored(garden)}), &error))
        << error.toStdString();
    ASSERT_TRUE(sandbox.eventStreamOpen()) << session.diagnostics().toStdString();
    // The pictures fetched ahead at the start are not the event's.
    session.waitFor([&] { return snapshotRequests() >= 1; }, 5000);
    const int before = snapshotRequests();

    console.sendEvent(QStringLiteral("cam-garden"), QStringLiteral("motion"));
    // The event's own picture is asked for right after it is recorded; the
    // record itself is written a moment later.
    ASSERT_TRUE(session.waitFor([&] { return snapshotRequests() > before; })) << session.diagnostics().toStdString();
    const int exitCode = session.app().stop(GetParam().number);

    EXPECT_EQ(exitCode, 0) << session.diagnostics().toStdString();
    EXPECT_TRUE(session.app().log().contains(QStringLiteral("Shutdown: settings closed")))
        << session.diagnostics().toStdString();
    const std::optional<EventHistory> history = storedHistory();
    ASSERT_TRUE(history) << "no event history stored";
    ASSERT_EQ(history->records().size(), 1);
    EXPECT_EQ(history->records().constFirst().cameraName(), QStringLiteral("Garten"));
}

INSTANTIATE_TEST_SUITE_P(Signals, QuitRoadTest,
                         ::testing::Values(QuitSignal{SIGTERM, "SIGTERM"}, QuitSignal{SIGINT, "SIGINT"},
                                           QuitSignal{SIGHUP, "SIGHUP"}),
                         [](const ::testing::TestParamInfo<QuitSignal>& signal) { return signal.param.name; });

// A keyring locked at the start brings up its unlock prompt, and the
// application waits for the answer before it reads its secrets. The
// session's end does not wait for a person who never answers it, and the
// prompt, which asked on the application's behalf, goes with it.
using LockedKeyringQuitRoadTest = BareSandboxTest;

TEST_F(LockedKeyringQuitRoadTest, ASigtermWhileTheUnlockPromptIsOpenEndsTheProgramAndThePrompt)
{
    QString error;
    const QJsonObject configuration{{QStringLiteral("consoleHost"), QStringLiteral("127.0.0.1:9")},
                                    {QStringLiteral("apiKey"), QStringLiteral("e2e-api-key")},
                                    {QStringLiteral("ranBefore"), true}};
    ASSERT_TRUE(session.seed(configuration, &error)) << error.toStdString();
    ASSERT_TRUE(session.sandbox().lockKeyring(&error)) << error.toStdString();
    ASSERT_TRUE(session.launch(&error)) << error.toStdString();
    ASSERT_TRUE(session.waitFor([&] { return session.display().unlockPrompt().has_value(); }))
        << "no unlock prompt" << session.diagnostics().toStdString();

    const int exitCode = session.app().stop(SIGTERM);

    EXPECT_EQ(exitCode, 0) << session.diagnostics().toStdString();
    EXPECT_TRUE(session.app().log().contains(QStringLiteral("Shutdown: secret writes finished")))
        << session.diagnostics().toStdString();
    EXPECT_TRUE(session.waitFor([&] { return !session.display().unlockPrompt().has_value(); }, 10000))
        << "the unlock prompt stayed after the program ended" << session.diagnostics().toStdString();
    // The prompt went as a cancelled one does: the keyring's daemon, which
    // holds every secret of the session, runs on; nobody unlocked it.
    EXPECT_TRUE(session.sandbox().keyringDaemonAnswers()) << "the keyring's daemon ended with the program";
    EXPECT_FALSE(session.sandbox().keyringUnlocked());
}

// A connection of the test to the sandbox's bus (one per bus: its name
// says which).
QDBusConnection sandboxBus(const DesktopSandbox& sandbox)
{
    return QDBusConnection::connectToBus(sandbox.busAddress(),
                                         QStringLiteral("nevrel-e2e-prompter ") + sandbox.busAddress());
}

// The keyring's prompter (gcr-prompter) stays some seconds after its last
// prompt; one the bus starts from now on stays for as long as the bus
// runs, whenever the next start comes.
bool keepKeyringPrompter(const DesktopSandbox& sandbox)
{
    qDBusRegisterMetaType<QMap<QString, QString>>();
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("UpdateActivationEnvironment"));
    call << QVariant::fromValue(QMap<QString, QString>{{QStringLiteral("GCR_PERSIST"), QStringLiteral("1")}});
    return sandboxBus(sandbox).call(call, QDBus::Block, 20000).type() == QDBusMessage::ReplyMessage;
}

// The process of the keyring's prompter on the sandbox's bus; 0 when none
// runs.
qint64 keyringPrompterPid(const DesktopSandbox& sandbox)
{
    QDBusConnection bus = sandboxBus(sandbox);
    const QString prompter = QStringLiteral("org.gnome.keyring.SystemPrompter");
    const QDBusReply<bool> running = bus.interface()->isServiceRegistered(prompter);
    if (!running.isValid() || !running.value())
        return 0;
    const QDBusReply<uint> pid = bus.interface()->servicePid(prompter);
    return pid.isValid() ? qint64(pid.value()) : 0;
}

// The session ends the program while its unlock prompt shows, and the
// person starts it again at once, and again: each start's prompt goes with
// its program, also when the keyring's prompter still ran from the prompt
// before. No prompt stays that nobody answers.
TEST_F(LockedKeyringQuitRoadTest, StartedAgainRightAwayEachPromptGoesWithItsProgram)
{
    QString error;
    const QJsonObject configuration{{QStringLiteral("consoleHost"), QStringLiteral("127.0.0.1:9")},
                                    {QStringLiteral("apiKey"), QStringLiteral("e2e-api-key")},
                                    {QStringLiteral("ranBefore"), true}};
    ASSERT_TRUE(session.seed(configuration, &error)) << error.toStdString();
    ASSERT_TRUE(session.sandbox().lockKeyring(&error)) << error.toStdString();
    // However long a start takes, the prompter of the start before still
    // runs when the program asks.
    ASSERT_TRUE(keepKeyringPrompter(session.sandbox()));

    qint64 earlierPrompter = 0;
    for (int start = 1; start <= 3; ++start) {
        SCOPED_TRACE(testing::Message() << "start " << start);
        ASSERT_TRUE(session.launch(&error)) << error.toStdString();
        ASSERT_TRUE(session.waitFor([&] { return session.display().unlockPrompt().has_value(); }, 120000))
            << "no unlock prompt" << session.diagnostics().toStdString();
        const qint64 prompter = keyringPrompterPid(session.sandbox());
        ASSERT_NE(prompter, 0);
        if (start > 1) {
            // The prompter of the start before ran on: it was on the bus
            // when this program asked.
            ASSERT_EQ(prompter, earlierPrompter) << "the keyring's prompter ended between the starts";
        }
        earlierPrompter = prompter;

        EXPECT_EQ(session.app().stop(SIGTERM), 0) << session.diagnostics().toStdString();
        EXPECT_TRUE(session.waitFor([&] { return !session.display().unlockPrompt().has_value(); }, 10000))
            << "the unlock prompt stayed after the program ended" << session.diagnostics().toStdString();
        EXPECT_TRUE(session.sandbox().keyringDaemonAnswers()) << "the keyring's daemon ended with the program";
        EXPECT_FALSE(session.sandbox().keyringUnlocked());
        if (HasFailure())
            break;
    }
    // Nor does one show a while later.
    EXPECT_FALSE(session.waitFor([&] { return session.display().unlockPrompt().has_value(); }, 5000))
        << "an unlock prompt showed after the program ended";
}

} // namespace

namespace {

// The tunnel's peer has a name whose name server never answers. Its start
// gives up after its deadline while the lookup runs on; quitting then ends
// the program without waiting for that lookup, whose own time-outs run for
// a minute.
using HangingLookupQuitRoadTest = BareSandboxTest;

TEST_F(HangingLookupQuitRoadTest, QuittingDoesNotWaitForALookupTheTunnelGaveUpOn)
{
    QString error;
    SilentNameServer nameServer;
    ASSERT_TRUE(nameServer.start(session.sandbox().scratch(), &error)) << error.toStdString();
    const QByteArray peer = "vpn.nevrel-e2e.test";
    const QString config =
        QStringLiteral("[Interface]\nPrivateKey = yAnz5TF+lXXJte14tji3zlMNq+hd2rYUIgJBgB3fBmk=\nAddress = "
                       "10.7.0.2/32\n\n[Peer]\nPublicKey = xTIBA5rboUvnH4htodjb6e697QjLERt1NAB4mZqp8Dg=\n"
                       "Endpoint = %1:51820\nAllowedIPs = 192.168.1.0/24\n")
            .arg(QString::fromLatin1(peer));
    // A console at home, reached only through the tunnel from here.
    const QJsonObject configuration{
        {QStringLiteral("consoleHost"), QStringLiteral("192.168.1.10")},
        {QStringLiteral("apiKey"), QStringLiteral("e2e-api-key")},
        {QStringLiteral("fingerprint"), QStringLiteral("AB:CD")},
        {QStringLiteral("ranBefore"), true},
        {QStringLiteral("tunnel"),
         QJsonObject{{QStringLiteral("config"), config},
                     {QStringLiteral("endpoint"), QString::fromLatin1(peer) + QStringLiteral(":51820")}}}};
    ASSERT_TRUE(session.seed(configuration, &error)) << error.toStdString();
    ASSERT_TRUE(session.launch(&error)) << error.toStdString();

    // The tunnel's start asks for the peer's address and, after its
    // deadline, gives up; the lookup itself still waits for its answer.
    ASSERT_TRUE(session.waitFor([&] { return !nameServer.queries(peer).isEmpty(); }))
        << "the peer's name was not looked up" << session.diagnostics().toStdString();
    ASSERT_TRUE(session.waitFor([&] {
        return !session.app().linesWith(QStringLiteral("Tunnel: Start fehlgeschlagen")).isEmpty();
    })) << session.diagnostics().toStdString();

    // The session ends the program.
    ::kill(pid_t(session.app().pid()), SIGTERM);
    const bool ended = session.waitFor([&] { return !session.app().isRunning(); },
                                       SilentNameServer::tryTimeoutSeconds * SilentNameServer::tries * 1000);
    // Measured against the lookup's own time-outs: it had not even asked
    // again by the time the program was gone.
    const auto queries = nameServer.queries(peer);
    EXPECT_TRUE(ended) << "the program still runs" << session.diagnostics().toStdString();
    for (auto query = queries.cbegin(); query != queries.cend(); ++query) {
        EXPECT_EQ(query.value(), 1) << "a lookup asked again (type " << query.key().second
                                    << ") before the program ended: it waited for that lookup";
    }
    EXPECT_EQ(session.app().stop(), 0) << session.diagnostics().toStdString();
}

// An update installs the new build, starts it with "--replaced-build" and
// quits: the new build must not take the copy that is still quitting for
// a running one and exit, leaving the user with none.
using UpdateRestartRoadTest = BareSandboxTest;

TEST_F(UpdateRestartRoadTest, TheNewBuildWaitsForTheOldCopyToQuitAndKeepsRunning)
{
    QString error;
    ASSERT_TRUE(session.seed(QJsonObject{{QStringLiteral("ranBefore"), true}}, &error)) << error.toStdString();
    ASSERT_TRUE(session.launch(&error)) << error.toStdString();
    const QString socket = session.sandbox().runtimeDir() + QStringLiteral("/nevrel.sock");
    ASSERT_TRUE(session.waitFor([&] { return QFileInfo::exists(socket); })) << session.diagnostics().toStdString();

    RunningApp newBuild;
    ASSERT_TRUE(newBuild.start(session.sandbox().environment(), &error,
                               {QStringLiteral("--replaced-build"), QStringLiteral("1")}))
        << error.toStdString();
    // The old copy is still there while the new build decides (a new build
    // that takes it for a running copy exits at once), then quits.
    AppSession::waitFor([&] { return !newBuild.isRunning(); }, 4000);
    session.quit();

    AppSession::waitFor([] { return false; }, 3000);
    EXPECT_TRUE(newBuild.isRunning()) << newBuild.log().toStdString();
    EXPECT_FALSE(newBuild.log().contains(QStringLiteral("already running"))) << newBuild.log().toStdString();
    EXPECT_TRUE(session.waitFor([&] { return QFileInfo::exists(socket); }, 10000))
        << "the new build does not listen" << newBuild.log().toStdString();
    newBuild.stop();
}

} // namespace
