// The ways a desktop ends the real application (the session's SIGTERM, a
// terminal's Ctrl+C, a closed terminal's SIGHUP) end it the ordered way:
// what changed just before is stored for the next start.

#include "AppSession.h"
#include "LoopbackConsole.h"

#include "Models/WebhookMapping.h"
#include "Platform/IniUserDefaults.h"
#include "Services/Events/EventLog.h"

#include "AppCore/EventHistory.h"
#include "AppCore/JsonRead.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>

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
        if (const std::optional<QString> reason = AppSession::unavailableReason())
            GTEST_SKIP() << reason->toStdString();
        QString error;
        ASSERT_TRUE(session.prepare(&error)) << error.toStdString();
        ASSERT_TRUE(console.listen());
        console.setCameras({{QStringLiteral("cam-garden"),
                             QStringLiteral("Garten"),
                             QStringLiteral("rtsp://127.0.0.1:9/none"),
                             {QStringLiteral("person")}}});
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

    AppSession session;
    LoopbackConsole console;
};

TEST_P(QuitRoadTest, AnEventRecordedJustBeforeTheSignalIsStoredAtTheNextStart)
{
    WebhookMapping garden;
    garden.webhookId = QStringLiteral("garten");
    garden.label = QStringLiteral("Garten");
    garden.protectCameraId = QStringLiteral("cam-garden");
    garden.triggers = {TriggerKind::motion};
    garden.webhookTriggerEnabled = false;
    const QJsonObject configuration{
        {QStringLiteral("consoleHost"), console.address()},
        {QStringLiteral("apiKey"), QStringLiteral("e2e-api-key")},
        {QStringLiteral("fingerprint"), console.fingerprint()},
        {QStringLiteral("ranBefore"), true},
        {QStringLiteral("mappings"),
         QJsonArray{QJsonDocument::fromJson(garden.toJson().value_or(QByteArray())).object()}}};
    QString error;
    ASSERT_TRUE(session.seed(configuration, &error)) << error.toStdString();
    ASSERT_TRUE(session.launch(&error)) << error.toStdString();
    ASSERT_TRUE(session.waitFor([&] { return console.openEventSockets() == 1; }))
        << session.diagnostics().toStdString();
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
TEST(LockedKeyringQuitRoadTest, ASigtermWhileTheUnlockPromptIsOpenEndsTheProgramAndThePrompt)
{
    if (const std::optional<QString> reason = AppSession::unavailableReason())
        GTEST_SKIP() << reason->toStdString();
    AppSession session;
    QString error;
    ASSERT_TRUE(session.prepare(&error)) << error.toStdString();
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
    // Nobody unlocked the keyring.
    EXPECT_FALSE(session.sandbox().keyringUnlocked());
}

} // namespace

namespace {

// An update installs the new build, starts it with "--replaced-build" and
// quits: the new build must not take the copy that is still quitting for
// a running one and exit, leaving the user with none.
TEST(UpdateRestartRoadTest, TheNewBuildWaitsForTheOldCopyToQuitAndKeepsRunning)
{
    if (const std::optional<QString> reason = AppSession::unavailableReason())
        GTEST_SKIP() << reason->toStdString();
    AppSession session;
    QString error;
    ASSERT_TRUE(session.prepare(&error)) << error.toStdString();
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
