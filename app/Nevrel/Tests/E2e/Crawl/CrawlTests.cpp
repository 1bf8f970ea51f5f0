// Every control a person can reach in the real application, pressed once in
// an order drawn from a seed, in several states of the console: the crawler
// (Crawler/crawl.py) finds the windows and controls over the desktop's
// accessibility interface and clicks, types and answers dialogs through the
// X server, while the console keeps sending events, so popups come and go.
// A run fails when the application ends or stops answering, when it reports
// a sanitizer finding or a Qt warning about a deleted object, and prints the
// seed, the state and the steps that led there.
//
// NEVREL_CRAWL_SEED and NEVREL_CRAWL_SECONDS choose another seed and budget
// (scripts/crawl sets them); NEVREL_CRAWL_STATES lists the states to run
// (comma-separated names; default: all on four cores or more, fewer below);
// NEVREL_CRAWL_TREES=1 writes each new window's accessibility tree to the
// run's log.

#include "AppSession.h"
#include "LoopbackConsole.h"

#include "Models/WebhookMapping.h"
#include "RtspTestSource.h"
#include "TestCertificate.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSet>
#include <QTcpServer>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>

namespace {

const QString apiKey = QStringLiteral("e2e-api-key");

enum class ConsoleState {
    firstStart, // nothing stored: the wizard opens
    reachable,
    unreachable, // nothing listens at the stored address
    certificateChanged, // the console shows another certificate than the pinned one
    keyRefused, // the console answers 401 to the stored key
    cameraGone, // a stored camera the console no longer lists
    keyringLocked, // the keyring is locked when the application starts
};

struct CrawlCase {
    const char* name;
    ConsoleState state;
    // Runs on machines with fewer than four cores too.
    bool onSmallMachines;
    // Controls pressed first, when NEVREL_CRAWL_PREFER names none: the way
    // to a window that lies deep, so that each run reaches it.
    const char* prefer = "";
    // A system tray on the desktop, where the crawler presses the tray
    // icon and its menu; without one (a desktop that shows no tray icons)
    // the application shows its status panel at the start instead, and the
    // crawler reaches it again by starting the program once more.
    bool trayHost = true;
};

const CrawlCase crawlCases[] = {
    {"FirstStart", ConsoleState::firstStart, true},
    // A camera's crop selection: its popup's settings button, the page's
    // "Erweitert", then "Ausschnitt setzen …".
    {"Reachable", ConsoleState::reachable, true, "Einstellungen dieser Kamera|Erweitert|Ausschnitt setzen"},
    {"Unreachable", ConsoleState::unreachable, false, "", false},
    {"CertificateChanged", ConsoleState::certificateChanged, false},
    {"KeyRefused", ConsoleState::keyRefused, true},
    {"CameraGone", ConsoleState::cameraGone, false},
    {"KeyringLocked", ConsoleState::keyringLocked, false},
};

std::string caseName(const ::testing::TestParamInfo<CrawlCase>& testCase)
{
    return testCase.param.name;
}

// Log lines that fail a run: sanitizer reports, and Qt's warnings about
// objects used while or after they are deleted.
const QRegularExpression
    findingLine(QStringLiteral("(ERROR: AddressSanitizer|ERROR: LeakSanitizer|runtime error:|"
                               "deleted while|was deleted|being deleted|being destroyed|destroyed while|dangling|"
                               "invalid nullptr parameter|Unexpected nullptr parameter|Unexpected null receiver)"));

int environmentNumber(const char* name, int fallback)
{
    bool ok = false;
    const int value = qEnvironmentVariableIntValue(name, &ok);
    return ok ? value : fallback;
}

// The command that runs the same crawl again: the same state, seed and
// budget, and the way it followed first when one was chosen by hand (set,
// also empty, it replaces the state's own).
QString replayCommand(const QString& state, int seed, int seconds, const std::optional<QString>& prefer)
{
    QString command;
    if (prefer) {
        QString quoted = *prefer;
        quoted.replace(QLatin1Char('\''), QStringLiteral("'\\''"));
        command = QStringLiteral("NEVREL_CRAWL_PREFER='%1' ").arg(quoted);
    }
    return command + QStringLiteral("scripts/crawl %1 %2 %3").arg(seed).arg(seconds).arg(state);
}

// How the crawler ended, for the head of a failure (a long run's middle is
// cut from the report): its finding with the steps before it and the
// application's stack that may follow it, or else the last lines it printed
// (a traceback when the crawler itself failed).
QString crawlerEnding(const QByteArray& crawlOutput)
{
    const QStringList lines = QString::fromUtf8(crawlOutput).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    qsizetype finding = lines.size() - 1;
    for (qsizetype i = lines.size() - 1; i >= 0; --i) {
        if (lines.at(i).startsWith(QStringLiteral("crawl: FINDING"))) {
            finding = i;
            break;
        }
    }
    const qsizetype start = std::max<qsizetype>(finding - 10, 0);
    const qsizetype end = std::min<qsizetype>(finding + 45, lines.size());
    return lines.mid(start, end - start).join(QLatin1Char('\n'));
}

// Controls the crawler pressed more than once in the same window (the same
// path), from its steps ("crawl: step N: <path>", the first line of each
// step); the tray icon's presses and those on the way chosen first (at most
// three each) may come again.
QStringList pressedAgain(const QByteArray& crawlOutput, const QStringList& way)
{
    static const QRegularExpression stepLine(QStringLiteral("^crawl: step (\\d+): (.*)$"));
    QSet<QString> stepsSeen;
    QHash<QString, int> presses;
    for (const QByteArray& line : crawlOutput.split('\n')) {
        const QRegularExpressionMatch match = stepLine.match(QString::fromUtf8(line));
        if (!match.hasMatch() || stepsSeen.contains(match.captured(1)))
            continue;
        stepsSeen.insert(match.captured(1));
        const QString path = match.captured(2);
        if (path.contains(QStringLiteral(" > ")) && !path.startsWith(QStringLiteral("tray icon > ")))
            ++presses[path];
    }
    QStringList again;
    for (auto press = presses.cbegin(); press != presses.cend(); ++press) {
        const bool onTheWay =
            std::any_of(way.cbegin(), way.cend(), [&](const QString& text) { return press.key().contains(text); });
        if (press.value() > (onTheWay ? 3 : 1))
            again.append(QStringLiteral("%1 (%2 times)").arg(press.key()).arg(press.value()));
    }
    again.sort();
    return again;
}

bool stateWanted(const CrawlCase& c)
{
    const QString listed = qEnvironmentVariable("NEVREL_CRAWL_STATES");
    if (!listed.isEmpty())
        return listed.split(QLatin1Char(','), Qt::SkipEmptyParts).contains(QString::fromUtf8(c.name));
    return c.onSmallMachines || QThread::idealThreadCount() >= 4;
}

class CrawlTest : public ::testing::TestWithParam<CrawlCase> {
protected:
    void SetUp() override
    {
        if (!stateWanted(GetParam()))
            GTEST_SKIP() << "not among the states crawled on this machine (NEVREL_CRAWL_STATES)";
        if (const std::optional<QString> reason = AppSession::unavailableReason())
            GTEST_SKIP() << reason->toStdString();
        ASSERT_TRUE(QFile::exists(QStringLiteral("/usr/bin/python3")) &&
                    QFile::exists(QStringLiteral("/usr/lib/python3/dist-packages/pyatspi")))
            << "the crawler needs Debian's python3-pyatspi (scripts/deps installs it)";
        ASSERT_TRUE(RtspTestSource::isAvailable()) << "the loopback RTSP source was not built";
        QString error;
        ASSERT_TRUE(session.prepare(&error)) << error.toStdString();
        ASSERT_TRUE(session.sandbox().startWindowManager(&error)) << error.toStdString();
        if (GetParam().trayHost) {
            ASSERT_TRUE(session.sandbox().startTrayHost(&error)) << error.toStdString();
            ASSERT_TRUE(session.waitFor([&] { return session.display().trayHostRunning(); }))
                << "the tray host did not take the screen's tray";
        }
        ASSERT_TRUE(rtsp.start({}, &error)) << error.toStdString();
        ASSERT_TRUE(console.listen());
        console.setCameras({{QStringLiteral("cam-garden"),
                             QStringLiteral("Garten"),
                             rtsp.url(QStringLiteral("/h264")),
                             {QStringLiteral("person"), QStringLiteral("vehicle")}},
                            {QStringLiteral("cam-door"),
                             QStringLiteral("Haustür"),
                             rtsp.url(QStringLiteral("/h264")),
                             {QStringLiteral("person")}}});
    }

    static QJsonValue entry(const QString& cameraId, const QString& label)
    {
        WebhookMapping mapping;
        mapping.webhookId = label.toLower();
        mapping.label = label;
        mapping.protectCameraId = cameraId;
        mapping.triggers = {TriggerKind::motion, TriggerKind::person, TriggerKind::ring};
        mapping.webhookTriggerEnabled = false;
        return QJsonDocument::fromJson(mapping.toJson().value_or(QByteArray())).object();
    }

    // Stores the configuration the state starts from.
    void prepareState(ConsoleState state)
    {
        if (state == ConsoleState::firstStart)
            return;
        QJsonArray mappings{entry(QStringLiteral("cam-garden"), QStringLiteral("Garten")),
                            entry(QStringLiteral("cam-door"), QStringLiteral("Haustür"))};
        if (state == ConsoleState::cameraGone)
            mappings.append(entry(QStringLiteral("cam-shed"), QStringLiteral("Schuppen")));
        QString host = console.address();
        if (state == ConsoleState::unreachable) {
            // A port that was free a moment ago and has no listener now.
            QTcpServer probe;
            ASSERT_TRUE(probe.listen(QHostAddress::LocalHost));
            host = QStringLiteral("127.0.0.1:%1").arg(probe.serverPort());
        }
        const QJsonObject configuration{{QStringLiteral("consoleHost"), host},
                                        {QStringLiteral("apiKey"), apiKey},
                                        {QStringLiteral("fingerprint"), console.fingerprint()},
                                        {QStringLiteral("showAllActiveCameras"), true},
                                        {QStringLiteral("ranBefore"), true},
                                        {QStringLiteral("mappings"), mappings}};
        QString error;
        ASSERT_TRUE(session.seed(configuration, &error)) << error.toStdString();
        if (state == ConsoleState::certificateChanged)
            console.server().setCertificate(TestCertificate::generate());
        if (state == ConsoleState::keyRefused) {
            const TestResponse refused = TestResponse::json(R"({"error":"unauthorized"})", 401);
            console.server().route("GET", LoopbackConsole::api + "/v1/meta/info", refused);
            console.server().route("GET", LoopbackConsole::api + "/v1/cameras", refused);
            console.server().route("GET", LoopbackConsole::eventsPath, refused);
            console.server().refuseWebSockets(LoopbackConsole::eventsPath);
        }
        if (state == ConsoleState::keyringLocked) {
            ASSERT_TRUE(session.sandbox().lockKeyring(&error)) << error.toStdString();
        }
    }

    // Files offered to file dialogs: a sound, a tunnel configuration, an
    // exported configuration and something that is none of them.
    QStringList prepareFiles()
    {
        const QString folder = session.sandbox().home() + QStringLiteral("/Dokumente");
        QDir().mkpath(folder);
        QStringList paths;
        const auto write = [&](const QString& name, const QByteArray& content) {
            QFile file(folder + QLatin1Char('/') + name);
            if (file.open(QIODevice::WriteOnly))
                file.write(content);
            paths.append(file.fileName());
        };
        QByteArray wav("RIFF\x24\x00\x01\x00WAVEfmt \x10\x00\x00\x00\x01\x00\x01\x00\x22\x56\x00\x00"
                       "\x44\xac\x00\x00\x02\x00\x10\x00"
                       "data\x00\x00\x01\x00",
                       44);
        wav.append(QByteArray(65536, '\0'));
        write(QStringLiteral("klingel.wav"), wav);
        write(QStringLiteral("unterwegs.conf"),
              "[Interface]\nPrivateKey = yAnz5TF+lXXJte14tji3zlMNq+hd2rYUIgJBgB3fBmk=\nAddress = 10.7.0.2/32\n\n"
              "[Peer]\nPublicKey = xTIBA5rboUvnH4htodjb6e697QjLERt1NAB4mZqp8Dg=\nEndpoint = 127.0.0.1:51820\n"
              "AllowedIPs = 192.168.1.0/24\n");
        write(QStringLiteral("nevrel-einstellungen.json"), R"({"version":1,"mappings":[]})");
        write(QStringLiteral("kaputt.bin"), QByteArray("\x00\xff\x10garbage", 11));
        return paths;
    }

    AppSession session;
    RtspTestSource rtsp;
    LoopbackConsole console;
};

TEST_P(CrawlTest, PressesEveryReachableControlWithoutACrashAHangOrADanglingObject)
{
    const CrawlCase& c = GetParam();
    const int seed = environmentNumber("NEVREL_CRAWL_SEED", 1 + int(c.state));
    const int seconds = environmentNumber("NEVREL_CRAWL_SECONDS", QThread::idealThreadCount() >= 4 ? 60 : 30);
    ASSERT_NO_FATAL_FAILURE(prepareState(c.state));
    const QStringList files = prepareFiles();

    QProcessEnvironment accessible;
    // Qt's AT-SPI bridge, on whatever the accessibility bus says.
    accessible.insert(QStringLiteral("QT_ACCESSIBILITY"), QStringLiteral("1"));
    accessible.insert(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"), QStringLiteral("1"));
    QProcessEnvironment appEnvironment = accessible;
    // Without the sanitizers, freed memory is filled with a pattern (glibc),
    // so an object used after it was deleted fails at once instead of
    // reading what it held before.
    appEnvironment.insert(QStringLiteral("MALLOC_PERTURB_"), QStringLiteral("165"));
    QString error;
    ASSERT_TRUE(session.launch(&error, appEnvironment)) << error.toStdString();

    QStringList arguments{QStringLiteral(NEVREL_E2E_CRAWLER),
                          QStringLiteral("--seed"),
                          QString::number(seed),
                          QStringLiteral("--seconds"),
                          QString::number(seconds),
                          QStringLiteral("--pid"),
                          QString::number(session.app().pid()),
                          QStringLiteral("--reopen"),
                          RunningApp::executable(),
                          QStringLiteral("--hang-ms"),
                          QString::number(NEVREL_E2E_CRAWL_HANG_MS),
                          QStringLiteral("--exclude"),
                          QStringLiteral(NEVREL_E2E_CRAWL_EXCLUDED),
                          QStringLiteral("--text"),
                          console.address(),
                          QStringLiteral("--text"),
                          apiKey};
    for (const QString& file : files)
        arguments << QStringLiteral("--file") << file;
    // What a person types into the keyring's unlock prompt.
    arguments << QStringLiteral("--keyring-password") << DesktopSandbox::keyringPassword;
    // The tray host's window class (trayer's strip): the icon in it.
    if (c.trayHost)
        arguments << QStringLiteral("--tray") << QStringLiteral("trayer");
    // NEVREL_CRAWL_TREES=1: each new window's accessibility tree in the log.
    if (qEnvironmentVariableIntValue("NEVREL_CRAWL_TREES") == 1)
        arguments << QStringLiteral("--trees");
    // NEVREL_CRAWL_PREFER=a|b: controls whose path holds one of these go first.
    const QString prefer = qEnvironmentVariable("NEVREL_CRAWL_PREFER", QString::fromUtf8(c.prefer));
    for (const QString& text : prefer.split(QLatin1Char('|'), Qt::SkipEmptyParts))
        arguments << QStringLiteral("--prefer") << text;
    QProcess crawler;
    QProcessEnvironment crawlerEnvironment = session.sandbox().environment();
    crawlerEnvironment.insert(accessible);
    crawler.setProcessEnvironment(crawlerEnvironment);
    crawler.setProcessChannelMode(QProcess::MergedChannels);
    crawler.start(QStringLiteral("/usr/bin/python3"), arguments);
    ASSERT_TRUE(crawler.waitForStarted(10000)) << crawler.errorString().toStdString();

    // The console's events open popups while the crawler goes on.
    QRandomGenerator events{quint32(seed)};
    QTimer eventTimer;
    QObject::connect(&eventTimer, &QTimer::timeout, [&] {
        const QString camera = events.bounded(2) ? QStringLiteral("cam-garden") : QStringLiteral("cam-door");
        const QStringList kinds{QStringLiteral("motion"), QStringLiteral("ring"), QStringLiteral("smartDetectZone")};
        console.sendEvent(camera, kinds.at(int(events.bounded(3))), {QStringLiteral("person")});
    });
    eventTimer.start(4000);

    QByteArray crawlOutput;
    QString lastStep;
    QString warning;
    const auto readCrawler = [&] {
        crawlOutput += crawler.readAll();
        const QList<QByteArray> lines = crawlOutput.split('\n');
        for (auto line = lines.crbegin(); line != lines.crend(); ++line) {
            if (line->startsWith("crawl: step ")) {
                lastStep = QString::fromUtf8(*line);
                break;
            }
        }
    };
    qsizetype logChecked = 0;
    const auto readLog = [&] {
        const QString log = session.app().log();
        // From a little before the end of what was read last: a line may
        // have come in two pieces.
        const QRegularExpressionMatch match = findingLine.match(log, std::max<qsizetype>(logChecked - 200, 0));
        if (match.hasMatch() && warning.isEmpty()) {
            const qsizetype start = log.lastIndexOf(QLatin1Char('\n'), match.capturedStart()) + 1;
            const qsizetype end = log.indexOf(QLatin1Char('\n'), match.capturedStart());
            warning = log.mid(start, end < 0 ? -1 : end - start) + QStringLiteral("\n  (seen after ") + lastStep +
                      QLatin1Char(')');
        }
        logChecked = log.size();
    };
    const bool finished = AppSession::waitFor(
        [&] {
            readCrawler();
            readLog();
            return crawler.state() == QProcess::NotRunning || !warning.isEmpty();
        },
        (seconds + 180) * 1000);
    eventTimer.stop();
    if (crawler.state() != QProcess::NotRunning) {
        crawler.kill();
        crawler.waitForFinished(5000);
    }
    readCrawler();
    // The whole run stays beside the test's screenshots.
    const QString logFolder = QCoreApplication::applicationDirPath() + QStringLiteral("/crawl");
    QDir().mkpath(logFolder);
    QFile crawlLog(QStringLiteral("%1/%2-%3.log").arg(logFolder, QString::fromUtf8(c.name)).arg(seed));
    if (crawlLog.open(QIODevice::WriteOnly | QIODevice::Truncate))
        crawlLog.write(crawlOutput);
    const bool appRan = session.app().isRunning();
    // Ends the application as the session does; its leak check runs now.
    const int exitCode = session.app().stop();
    readLog();

    const std::optional<QString> preferSet = qEnvironmentVariableIsSet("NEVREL_CRAWL_PREFER")
                                                 ? std::optional<QString>(qEnvironmentVariable("NEVREL_CRAWL_PREFER"))
                                                 : std::nullopt;
    const std::string replay =
        QStringLiteral("\nstate %1, seed %2; replay: %3 (steps in %4)\n")
            .arg(QString::fromUtf8(c.name))
            .arg(seed)
            .arg(replayCommand(QString::fromUtf8(c.name), seed, seconds, preferSet), crawlLog.fileName())
            .toStdString();
    const std::string story = replay + "--- crawler ---\n" + crawlOutput.toStdString() +
                              session.diagnostics().right(60000).toStdString() + replay;
    EXPECT_TRUE(finished) << "the crawler did not end in time" << story;
    EXPECT_TRUE(warning.isEmpty()) << "the application reported: " << warning.toStdString() << story;
    EXPECT_EQ(crawler.exitCode(), 0) << (crawler.exitCode() == 1 ? "the crawler met a finding:\n"
                                                                 : "the crawler could not go on:\n")
                                     << crawlerEnding(crawlOutput).toStdString() << story;
    EXPECT_TRUE(appRan) << "the application ended during the crawl" << story;
    EXPECT_EQ(exitCode, 0) << "the application did not end cleanly" << story;
    // Each control once in each window it shows in: a crawler that presses
    // the same few again and again reaches nothing else.
    const QStringList again = pressedAgain(crawlOutput, prefer.split(QLatin1Char('|'), Qt::SkipEmptyParts));
    EXPECT_TRUE(again.isEmpty()) << "the crawler pressed controls more than once:\n"
                                 << again.join(QLatin1Char('\n')).toStdString() << replay;
    // The tray icon is pressed like any control (the crawler finds it in
    // the tray's window): its menu and the status panel are crawled too.
    if (c.trayHost) {
        EXPECT_TRUE(crawlOutput.contains(": tray icon > "))
            << "the crawler never pressed the application's tray icon" << story;
    }
    QStringList unnamed;
    for (const QByteArray& line : crawlOutput.split('\n')) {
        if (line.startsWith("crawl: unnamed "))
            unnamed.append(QString::fromUtf8(line.mid(15)));
    }
    EXPECT_TRUE(unnamed.isEmpty()) << "controls a screen reader cannot name (no accessible name):\n"
                                   << unnamed.join(QLatin1Char('\n')).toStdString() << replay;
}

INSTANTIATE_TEST_SUITE_P(Console, CrawlTest, ::testing::ValuesIn(crawlCases), caseName);

TEST(CrawlReplay, RunsTheSameCrawlWithTheWayChosenByHand)
{
    struct Case {
        std::optional<QString> prefer;
        QString command;
    };
    const Case cases[] = {
        // The state's own way comes again by itself.
        {std::nullopt, QStringLiteral("scripts/crawl 6 600 Reachable")},
        {QStringLiteral("Hilfe|Problemlösung"),
         QStringLiteral("NEVREL_CRAWL_PREFER='Hilfe|Problemlösung' scripts/crawl 6 600 Reachable")},
        // Set but empty: no way at all, not the state's own.
        {QString(), QStringLiteral("NEVREL_CRAWL_PREFER='' scripts/crawl 6 600 Reachable")},
        // A quote in a control's name stays one word for the shell.
        {QStringLiteral("it's|a b"),
         QStringLiteral("NEVREL_CRAWL_PREFER='it'\\''s|a b' scripts/crawl 6 600 Reachable")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(replayCommand(QStringLiteral("Reachable"), 6, 600, c.prefer), c.command);
}

} // namespace
