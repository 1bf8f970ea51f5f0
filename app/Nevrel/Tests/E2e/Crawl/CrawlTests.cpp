// Every control a person can reach in the real application, pressed once in
// an order drawn from a seed, in several states of the console: the crawler
// (Crawler/crawl.py) finds the windows and controls over the desktop's
// accessibility interface, presses them with the pointer, types, walks each
// window with Tab and answers dialogs through the X server, while the
// console keeps sending events, so popups come and go. A run fails when the
// application ends or stops answering, when it reports a sanitizer finding
// or a Qt warning about a deleted object (one fault, one failure), and when
// the crawler reports a control out of the pointer's or the keyboard's
// reach or without a name, and when it pressed fewer distinct controls than
// its state's floor (a crawl whose time went into a few slow steps); it
// prints the seed, the state, the road it took and how to take that road
// again. A recorded road taken again (NEVREL_CRAWL_ROAD) is judged by that
// road: it passes when it is taken to its end and nothing is found on the
// way.
//
// NEVREL_CRAWL_SEED and NEVREL_CRAWL_SECONDS choose another seed and budget
// (scripts/crawl sets them); NEVREL_CRAWL_STATES lists the states to run
// (comma-separated names; default: all on four cores or more, fewer below);
// NEVREL_CRAWL_ROAD follows a recorded road instead of the seed;
// NEVREL_CRAWL_TREES=1 writes each new window's accessibility tree to the
// run's log and the pictures of a focus without a visible sign beside it.
//
// A check plants a fault behind a rarely used control (in a variant of the
// program built for it alone, nevrel-planted) and shows that the crawl
// finds it within a state's budget.

#include "CrawlReport.h"
#include "RoadSandbox.h"

#include "Models/WebhookMapping.h"
#include "TestCertificate.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusReply>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTcpServer>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <iostream>
#include <memory>
#include <utility>

#include <signal.h>

namespace {

// The console's cameras.
const RoadSandbox::Camera garden{
    QStringLiteral("cam-garden"), QStringLiteral("Garten"), {QStringLiteral("person"), QStringLiteral("vehicle")}};
const RoadSandbox::Camera door{QStringLiteral("cam-door"), QStringLiteral("Haustür"), {QStringLiteral("person")}};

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
    // Each window walked with Tab too: in the states that run on every
    // machine (the windows are the same in all states; the others spend
    // their time on pressing).
    bool walksKeyboard = false;
    // The share of presses made through a control's accessible action, as a
    // screen reader user makes them (the rest with the pointer).
    double actionShare = 0.2;
    // A check's way to the page its plant is on (controls in order, "|"
    // between them; "tray icon > right button" presses the tray icon,
    // "reopen" starts the program again, whose running copy then shows its
    // status panel), taken before the budget begins, so that the crawl
    // begins there: a plant is met whatever a busy machine leaves of the
    // budget.
    const char* lead = "";
    // The least the state's crawl presses in its budget (crawlFloor): a
    // third to a half of the distinct controls it pressed in the slowest
    // runs measured (either build; on two busy processors for the states
    // that run on every machine). A crawl whose time went into a few slow
    // steps (one keyboard walk) presses fewer.
    CrawlReport::Floor floor = {};
};

// The wizard's way to its fifth step: on, the console's address and its key
// typed ("pass": each value that leads on in turn, with Return), the
// certificate trusted, on with the cameras chosen.
#define NEVREL_CRAWL_WIZARD_STEPS                                                                                      \
    "Schritt 1 von 6› > push button:Weiter|pass Schritt 2 von 6› > text:Oder Adresse eingeben|pass Schritt 3 von " \
    "6› > password text:API-Schlüssel|push button:Vertrauen|Schritt 4 von 6› > push button:Weiter mit"

const CrawlCase crawlCases[] = {
    // The crawl begins on the wizard's fifth step, whatever a busy machine
    // leaves of the budget: the steps after the first two are met too, and
    // the way back ("Zurück") leads to the ones before.
    {.name = "FirstStart",
     .state = ConsoleState::firstStart,
     .onSmallMachines = true,
     .walksKeyboard = true,
     .lead = NEVREL_CRAWL_WIZARD_STEPS,
     .floor = {16}},
    // A camera's crop selection: its popup's settings button, the page's
    // "Erweitert", then "Ausschnitt setzen …".
    {.name = "Reachable",
     .state = ConsoleState::reachable,
     .onSmallMachines = true,
     .prefer = "Einstellungen dieser Kamera|Erweitert|Ausschnitt setzen",
     .walksKeyboard = true,
     .floor = {13}},
    {.name = "Unreachable",
     .state = ConsoleState::unreachable,
     .onSmallMachines = false,
     .trayHost = false,
     .floor = {26}},
    {.name = "CertificateChanged", .state = ConsoleState::certificateChanged, .onSmallMachines = false, .floor = {25}},
    {.name = "KeyRefused",
     .state = ConsoleState::keyRefused,
     .onSmallMachines = true,
     .walksKeyboard = true,
     .floor = {10}},
    // The page of the camera the console no longer lists, first.
    {.name = "CameraGone",
     .state = ConsoleState::cameraGone,
     .onSmallMachines = false,
     .prefer = "push button:Kameras|push button:Schuppen",
     .floor = {25}},
    {.name = "KeyringLocked", .state = ConsoleState::keyringLocked, .onSmallMachines = false, .floor = {27}},
};

std::string caseName(const ::testing::TestParamInfo<CrawlCase>& testCase)
{
    return testCase.param.name;
}

int environmentNumber(const char* name, int fallback)
{
    bool ok = false;
    const int value = qEnvironmentVariableIntValue(name, &ok);
    return ok ? value : fallback;
}

// A state's budget, the same in both builds and on every machine: the
// state's floor is what a crawl reaches in it on two busy processors with
// the sanitizers too.
int stateBudget()
{
    return environmentNumber("NEVREL_CRAWL_SECONDS", NEVREL_E2E_CRAWL_STATE_SECONDS);
}

// A planted check's budget: the build's, half of it on fewer than four
// cores (each check's way to its page is taken before the budget begins).
int checkBudget()
{
    const int seconds = NEVREL_E2E_CRAWL_SECONDS;
    return environmentNumber("NEVREL_CRAWL_SECONDS", QThread::idealThreadCount() >= 4 ? seconds : seconds / 2);
}

// A state's floor for a crawl of `seconds`: the table's, for a state's
// budget, smaller in proportion for a shorter budget chosen by hand.
CrawlReport::Floor crawlFloor(const CrawlCase& c, int seconds)
{
    const int budget = NEVREL_E2E_CRAWL_STATE_SECONDS;
    if (seconds >= budget)
        return c.floor;
    return {c.floor.controls * seconds / budget};
}

bool stateWanted(const CrawlCase& c)
{
    const QString listed = qEnvironmentVariable("NEVREL_CRAWL_STATES");
    if (!listed.isEmpty())
        return listed.split(QLatin1Char(','), Qt::SkipEmptyParts).contains(QString::fromUtf8(c.name));
    return c.onSmallMachines || QThread::idealThreadCount() >= 4;
}

// One crawl's outcome and the story told with a failure.
struct Crawl {
    CrawlReport::Run run;
    // Whether it took a recorded road again (NEVREL_CRAWL_ROAD).
    bool followedARoad = false;
    std::string replay;
    std::string story;
};

// The sandbox of a crawl (desktop, console, camera stream), and the crawl.
class CrawlFixture : public ::testing::Test {
protected:
    void startDesktop(bool trayHost)
    {
        if (const std::optional<QString> reason = RoadSandbox::unavailableReason())
            GTEST_SKIP() << reason->toStdString();
        ASSERT_TRUE(QFile::exists(QStringLiteral("/usr/bin/python3")) &&
                    QFile::exists(QStringLiteral("/usr/lib/python3/dist-packages/pyatspi")))
            << "the crawler needs Debian's python3-pyatspi (scripts/deps installs it)";
        QString error;
        ASSERT_TRUE(sandbox.start(
            {.cameras = {garden, door}, .liveStream = true, .windowManager = true, .trayHost = trayHost}, &error))
            << error.toStdString();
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
        QJsonObject more{{QStringLiteral("showAllActiveCameras"), true}};
        if (state == ConsoleState::unreachable) {
            // A port that was free a moment ago and has no listener now.
            QTcpServer probe;
            ASSERT_TRUE(probe.listen(QHostAddress::LocalHost));
            more.insert(QStringLiteral("consoleHost"), QStringLiteral("127.0.0.1:%1").arg(probe.serverPort()));
        }
        QString error;
        ASSERT_TRUE(session.seed(sandbox.configured(mappings, more), &error)) << error.toStdString();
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

    // Starts the application (`program`, the built one unless given) in
    // the state prepared before, runs the crawler over it for `seconds` and
    // ends it.
    Crawl crawl(const CrawlCase& c, int seed, int seconds, const QString& program = {},
                const QProcessEnvironment& extra = {});

    // Holds the keyring's daemon still (SIGSTOP) for `milliseconds`, from
    // now; what is returned lets it go on at once (also when the time is
    // not over yet).
    std::function<void()> holdKeyring(int milliseconds)
    {
        const QString connection = QStringLiteral("crawl-keyring-hold");
        quint32 pid = 0;
        {
            QDBusConnection bus = QDBusConnection::connectToBus(session.sandbox().busAddress(), connection);
            const QDBusReply<uint> owner = bus.isConnected()
                                               ? bus.interface()->servicePid(QStringLiteral("org.freedesktop.secrets"))
                                               : QDBusReply<uint>();
            pid = owner.isValid() ? owner.value() : 0;
        }
        QDBusConnection::disconnectFromBus(connection);
        EXPECT_GT(pid, 0U) << "no keyring's daemon on the sandbox's bus";
        if (pid == 0)
            return [] {};
        ::kill(pid_t(pid), SIGSTOP);
        auto held = std::make_shared<bool>(true);
        const auto resume = [pid, held] {
            if (std::exchange(*held, false))
                ::kill(pid_t(pid), SIGCONT);
        };
        QTimer::singleShot(milliseconds, resume);
        return resume;
    }

    RoadSandbox sandbox;
    AppSession& session = sandbox.session();
    LoopbackConsole& console = sandbox.console();
};

Crawl CrawlFixture::crawl(const CrawlCase& c, int seed, int seconds, const QString& program,
                          const QProcessEnvironment& extra)
{
    Crawl result;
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
    // The sanitizers' settings of the test reach the application, with up
    // to 30 frames of each allocation's stack. They are taken by the fast
    // unwinder: unwinding every allocation fully (through Qt's frames, which
    // keep no frame pointers) made the program answer ten times slower,
    // which the crawl then took for late answers and spent its budget on.
    // A fault's own stack is still unwound fully.
    const QProcessEnvironment own = QProcessEnvironment::systemEnvironment();
    for (const QString& name : {QStringLiteral("LSAN_OPTIONS"), QStringLiteral("UBSAN_OPTIONS")}) {
        if (own.contains(name))
            appEnvironment.insert(name, own.value(name));
    }
    // The lane's leak suppressions, with Qt's GUI library's own added: a
    // stack the fast unwinder cut off in Qt's frames names no more than that.
    const QString laneLeaks = QStringLiteral("lsan.supp");
    QString leaks = appEnvironment.value(QStringLiteral("LSAN_OPTIONS"));
    if (const QRegularExpressionMatch file =
            QRegularExpression(QStringLiteral("suppressions=([^:]*)") + QRegularExpression::escape(laneLeaks))
                .match(leaks);
        file.hasMatch()) {
        const QString crawlLeaks = file.captured(1) + QStringLiteral("lsan-crawl.supp");
        if (QFileInfo::exists(crawlLeaks)) {
            leaks.replace(file.capturedStart(), file.capturedLength(), QStringLiteral("suppressions=") + crawlLeaks);
            appEnvironment.insert(QStringLiteral("LSAN_OPTIONS"), leaks);
        }
    }
    // The run's log, its road and the program's record of its event loop's
    // stalls go beside the test's screenshots.
    const QString logFolder = QCoreApplication::applicationDirPath() + QStringLiteral("/crawl");
    QDir().mkpath(logFolder);
    const QString runName = QStringLiteral("%1/%2-%3").arg(logFolder, QString::fromUtf8(c.name)).arg(seed);
    const QString turns = runName + QStringLiteral(".turns");
    QFile::remove(turns);
    appEnvironment.insert(QStringLiteral("NEVREL_LOOP_TURNS"), turns);
    QString asan = own.value(QStringLiteral("ASAN_OPTIONS"));
    asan += QStringLiteral("%1malloc_context_size=30").arg(asan.isEmpty() ? "" : ":");
    appEnvironment.insert(QStringLiteral("ASAN_OPTIONS"), asan);
    appEnvironment.insert(extra);
    // Another program in the built one's place, also when the crawler
    // starts it again.
    const QByteArray builtProgram = qgetenv("NEVREL_E2E_APP");
    if (!program.isEmpty())
        qputenv("NEVREL_E2E_APP", program.toLocal8Bit());
    const auto restoreProgram = qScopeGuard([&] {
        if (builtProgram.isEmpty())
            qunsetenv("NEVREL_E2E_APP");
        else
            qputenv("NEVREL_E2E_APP", builtProgram);
    });
    QString error;
    if (!session.launch(&error, appEnvironment)) {
        ADD_FAILURE() << error.toStdString();
        return result;
    }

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
                          RoadSandbox::apiKey};
    for (const QString& file : files)
        arguments << QStringLiteral("--file") << file;
    // What a person types into the keyring's unlock prompt.
    arguments << QStringLiteral("--keyring-password") << DesktopSandbox::keyringPassword;
    // The tray host's window class (trayer's strip): the icon in it.
    if (c.trayHost)
        arguments << QStringLiteral("--tray") << QStringLiteral("trayer");
    if (c.walksKeyboard)
        arguments << QStringLiteral("--keyboard");
    arguments << QStringLiteral("--action-share") << QString::number(c.actionShare);
    arguments << QStringLiteral("--turns") << turns;
    for (const QString& text : QString::fromUtf8(c.lead).split(QLatin1Char('|'), Qt::SkipEmptyParts))
        arguments << QStringLiteral("--lead") << text;
    // NEVREL_CRAWL_TREES=1: each new window's accessibility tree in the log,
    // the pictures of a focus without a visible sign beside it.
    if (qEnvironmentVariableIntValue("NEVREL_CRAWL_TREES") == 1) {
        QDir().mkpath(runName + QStringLiteral(".pictures"));
        arguments << QStringLiteral("--trees") << QStringLiteral("--pictures") << runName + QStringLiteral(".pictures");
    }
    // NEVREL_CRAWL_PREFER=a|b: controls whose key holds one of these go first.
    const QString prefer = qEnvironmentVariable("NEVREL_CRAWL_PREFER", QString::fromUtf8(c.prefer));
    for (const QString& text : prefer.split(QLatin1Char('|'), Qt::SkipEmptyParts))
        arguments << QStringLiteral("--prefer") << text;
    // The road is recorded as it is taken; NEVREL_CRAWL_ROAD follows a
    // recorded one (and records the road taken beside it).
    const QString roadFollowed = qEnvironmentVariable("NEVREL_CRAWL_ROAD");
    result.followedARoad = !roadFollowed.isEmpty();
    const QString road = runName + (roadFollowed.isEmpty() ? QStringLiteral(".road") : QStringLiteral(".again.road"));
    arguments << QStringLiteral("--road-out") << road;
    if (!roadFollowed.isEmpty())
        arguments << QStringLiteral("--road") << roadFollowed;

    QProcess crawler;
    QProcessEnvironment crawlerEnvironment = session.sandbox().environment();
    crawlerEnvironment.insert(accessible);
    // The crawler's modules leave no compiled copies in the source tree.
    crawlerEnvironment.insert(QStringLiteral("PYTHONDONTWRITEBYTECODE"), QStringLiteral("1"));
    crawler.setProcessEnvironment(crawlerEnvironment);
    crawler.setProcessChannelMode(QProcess::MergedChannels);
    crawler.start(QStringLiteral("/usr/bin/python3"), arguments);
    if (!crawler.waitForStarted(10000)) {
        ADD_FAILURE() << crawler.errorString().toStdString();
        return result;
    }

    // The console's events open popups while the crawler goes on.
    QRandomGenerator events{quint32(seed)};
    QTimer eventTimer;
    QObject::connect(&eventTimer, &QTimer::timeout, [&] {
        const QString camera = events.bounded(2) ? garden.id : door.id;
        const QStringList kinds{QStringLiteral("motion"), QStringLiteral("ring"), QStringLiteral("smartDetectZone")};
        console.sendEvent(camera, kinds.at(int(events.bounded(3))), {QStringLiteral("person")});
    });
    eventTimer.start(4000);

    // The crawl ends with the crawler, or as soon as the application
    // reports a fault (its log goes on to the report's end meanwhile).
    CrawlReport::Run& run = result.run;
    const bool finished = AppSession::waitFor(
        [&] {
            run.crawlOutput += crawler.readAll();
            return crawler.state() == QProcess::NotRunning || CrawlReport::logReport(session.app().log()).has_value();
        },
        (seconds + 180) * 1000);
    eventTimer.stop();
    if (crawler.state() != QProcess::NotRunning) {
        crawler.kill();
        crawler.waitForFinished(5000);
    } else if (finished) {
        run.crawlerExit = crawler.exitStatus() == QProcess::NormalExit ? crawler.exitCode() : -1;
    }
    run.crawlOutput += crawler.readAll();
    QFile crawlLog(runName + QStringLiteral(".log"));
    if (crawlLog.open(QIODevice::WriteOnly | QIODevice::Truncate))
        crawlLog.write(run.crawlOutput);
    run.appRanToTheEnd = session.app().isRunning();
    // Ends the application as the session does; its leak check runs now.
    run.appExitCode = session.app().stop();
    run.appLog = session.app().log();

    const std::optional<QString> preferSet = qEnvironmentVariableIsSet("NEVREL_CRAWL_PREFER")
                                                 ? std::optional<QString>(qEnvironmentVariable("NEVREL_CRAWL_PREFER"))
                                                 : std::nullopt;
    result.replay = QStringLiteral("\nstate %1, seed %2; the same seed again: %3\nthe same road again: %4\n"
                                   "(steps in %5)\n")
                        .arg(QString::fromUtf8(c.name))
                        .arg(seed)
                        .arg(CrawlReport::replayCommand(QString::fromUtf8(c.name), seed, seconds, preferSet),
                             CrawlReport::replayCommand(QString::fromUtf8(c.name), seed, seconds, preferSet, road),
                             crawlLog.fileName())
                        .toStdString();
    result.story = result.replay + "--- crawler ---\n" + run.crawlOutput.toStdString() +
                   session.diagnostics().right(60000).toStdString() + result.replay;
    return result;
}

class CrawlTest
    : public CrawlFixture
    , public ::testing::WithParamInterface<CrawlCase> {
protected:
    void SetUp() override
    {
        if (!stateWanted(GetParam()))
            GTEST_SKIP() << "not among the states crawled on this machine (NEVREL_CRAWL_STATES)";
        ASSERT_NO_FATAL_FAILURE(startDesktop(GetParam().trayHost));
    }
};

// A state's crawl of `seconds` came to no fault and no finding; one drawn
// from its seed also pressed at least its state's floor of controls, each
// once, the tray icon among them where the desktop has a tray. A recorded
// road taken again is judged by that road alone: it was taken to its end.
void expectACleanCrawl(const CrawlCase& c, const Crawl& crawled, int seconds)
{
    const CrawlReport::Run& run = crawled.run;
    // A fault ends the crawl (its message tells the findings met before
    // it); what the crawl did not come to then is no finding of its own.
    const std::optional<QString> fault = CrawlReport::fault(run);
    ASSERT_FALSE(fault.has_value()) << fault.value_or(QString()).toStdString() << crawled.story;
    // What the crawl came to, in the test's output too: a crawl whose time
    // went into a few slow steps reaches less than the state's floor.
    const std::optional<CrawlReport::Reach> reach = CrawlReport::reach(run.crawlOutput);
    std::cout << c.name << " reached " << (reach ? reach->pages : 0) << " pages and " << (reach ? reach->controls : 0)
              << " distinct controls in " << seconds << " s\n";
    const QStringList findings = CrawlReport::findings(run.crawlOutput);
    EXPECT_TRUE(findings.isEmpty()) << "controls out of the pointer's or the keyboard's reach:\n"
                                    << findings.join(QLatin1Char('\n')).toStdString() << crawled.replay;
    const QStringList unnamed = CrawlReport::unnamed(run.crawlOutput);
    EXPECT_TRUE(unnamed.isEmpty()) << "controls a screen reader cannot name (no accessible name):\n"
                                   << unnamed.join(QLatin1Char('\n')).toStdString() << crawled.replay;
    if (crawled.followedARoad) {
        // The road's own steps, however few, wherever they go.
        EXPECT_TRUE(CrawlReport::tookItsRoadToItsEnd(run.crawlOutput))
            << "the replay did not take its recorded road to its end" << crawled.story;
        return;
    }
    const std::optional<QString> shortOf = CrawlReport::shortOfFloor(run.crawlOutput, crawlFloor(c, seconds));
    EXPECT_FALSE(shortOf.has_value()) << shortOf.value_or(QString()).toStdString() << crawled.replay;
    // Each control once: a crawler that presses the same few again and
    // again reaches nothing else.
    const QStringList again = CrawlReport::pressedAgain(run.crawlOutput);
    EXPECT_TRUE(again.isEmpty()) << "the crawler pressed controls more than once:\n"
                                 << again.join(QLatin1Char('\n')).toStdString() << crawled.replay;
    // The tray icon is pressed like any control (the crawler finds it in
    // the tray's window): its menu and the status panel are crawled too.
    if (c.trayHost) {
        EXPECT_TRUE(run.crawlOutput.contains(": press tray icon > "))
            << "the crawler never pressed the application's tray icon" << crawled.story;
    }
}

TEST_P(CrawlTest, PressesEveryReachableControlWithoutACrashAHangOrADanglingObject)
{
    const CrawlCase& c = GetParam();
    const int seed = environmentNumber("NEVREL_CRAWL_SEED", 1 + int(c.state));
    ASSERT_NO_FATAL_FAILURE(prepareState(c.state));
    const int seconds = stateBudget();
    expectACleanCrawl(c, crawl(c, seed, seconds), seconds);
}

INSTANTIATE_TEST_SUITE_P(Console, CrawlTest, ::testing::ValuesIn(crawlCases), caseName);

// A fault planted behind a control a person seldom presses, in a variant of
// the program built for it (nevrel-planted), is found by the crawl. Each
// check takes the way to the page its plant is on before the crawl's budget
// begins (the settings window from the status panel a second start of the
// program shows), so that the plant is met however little of the budget a
// busy machine leaves.
class PlantedFaultCrawl : public CrawlFixture {
protected:
    void SetUp() override { ASSERT_NO_FATAL_FAILURE(startDesktop(true)); }

    // A crawl of the variant with the fault that `variable` (set to `value`)
    // plants, in the planted case's state, for a check's budget unless
    // `seconds` are given.
    Crawl crawlPlanted(const CrawlCase& planted, const QString& variable, const QString& value, int seconds = 0)
    {
        QProcessEnvironment plant;
        plant.insert(variable, value);
        return crawlPlanted(planted, plant, seconds);
    }

    // The same with the faults `plants` plants.
    Crawl crawlPlanted(const CrawlCase& planted, const QProcessEnvironment& plants, int seconds = 0)
    {
        prepareState(planted.state);
        if (HasFatalFailure())
            return {};
        return crawl(planted, environmentNumber("NEVREL_CRAWL_SEED", 1), seconds > 0 ? seconds : checkBudget(),
                     QStringLiteral(NEVREL_E2E_PLANTED), plants);
    }
};

// The settings window's general page, from the status panel, and its folded
// section.
#define NEVREL_CRAWL_SETTINGS "reopen|Nevrel > push button:Einstellungen …"
#define NEVREL_CRAWL_GENERAL_MORE NEVREL_CRAWL_SETTINGS "|push button:Erweitert"

// The crawl found the null dereference planted behind `control`, on the
// press that reached it.
void expectCrashBehind(const Crawl& crawled, const QString& control)
{
    const std::optional<QString> fault = CrawlReport::fault(crawled.run);
    ASSERT_TRUE(fault.has_value()) << "the crawl did not find the fault planted behind \"" << control.toStdString()
                                   << "\"" << crawled.story;
    // The sanitizers name the null dereference; without them the program
    // ends on it.
    EXPECT_TRUE(fault->contains(QStringLiteral("SEGV")) || fault->contains(QStringLiteral("null pointer")) ||
                fault->contains(QStringLiteral("the application ended")))
        << fault->toStdString();
    const QStringList steps = CrawlReport::steps(crawled.run.crawlOutput);
    const auto pressed = std::find_if(steps.crbegin(), steps.crend(), [](const QString& step) {
        return step.contains(QStringLiteral(": press ")) || step.contains(QStringLiteral(": again ("));
    });
    ASSERT_NE(pressed, steps.crend()) << crawled.story;
    EXPECT_TRUE(pressed->endsWith(QStringLiteral(":") + control)) << "the last press: " << pressed->toStdString();
}

// A crash behind the sound page's "Anhören" (the preview of the chosen
// announcement, the chime every library starts with) is found within a
// state's budget, on the press that reaches it.
TEST_F(PlantedFaultCrawl, FindsACrashBehindListeningToAnAnnouncementWithinAStatesBudget)
{
    const CrawlCase planted{.name = "PlantedListen",
                            .state = ConsoleState::reachable,
                            .onSmallMachines = true,
                            .walksKeyboard = true,
                            .lead = NEVREL_CRAWL_SETTINGS "|push button:Ton|push button:Anhören"};
    const QString control = QStringLiteral("Anhören");
    const Crawl crawled = crawlPlanted(planted, QStringLiteral("NEVREL_PLANTED_CONTROL"), control, stateBudget());
    ASSERT_FALSE(HasFatalFailure());
    expectCrashBehind(crawled, control);
}

// A crawl whose time goes into a slow keyboard walk falls short of its
// state's floor, and says where its time went: no slow step is a hang, and
// nothing else tells that the crawl pressed little. Planted: each Tab holds
// the program for 1.2 s, in the state that walks its windows with Tab.
TEST_F(PlantedFaultCrawl, FallsShortOfItsFloorWhereItsTimeGoesIntoASlowKeyboardWalk)
{
    const CrawlCase* reachable = std::find_if(std::cbegin(crawlCases), std::cend(crawlCases),
                                              [](const CrawlCase& c) { return c.state == ConsoleState::reachable; });
    ASSERT_NE(reachable, std::cend(crawlCases));
    CrawlCase planted = *reachable;
    planted.name = "PlantedSlowTab";
    const int seconds = stateBudget();
    const Crawl crawled =
        crawlPlanted(planted, QStringLiteral("NEVREL_PLANTED_SLOW_TAB"), QStringLiteral("1200"), seconds);
    ASSERT_FALSE(HasFatalFailure());

    const std::optional<QString> fault = CrawlReport::fault(crawled.run);
    ASSERT_FALSE(fault.has_value()) << fault.value_or(QString()).toStdString() << crawled.story;
    const std::optional<QString> shortOf =
        CrawlReport::shortOfFloor(crawled.run.crawlOutput, crawlFloor(planted, seconds));
    ASSERT_TRUE(shortOf.has_value()) << "the crawl reached its floor though each Tab held the program" << crawled.story;
    std::cout << shortOf->toStdString() << "\n";
    EXPECT_TRUE(shortOf->contains(QStringLiteral("its longest steps:\n")) &&
                shortOf->section(QStringLiteral("its longest steps:\n"), 1)
                    .section(QLatin1Char('\n'), 0, 0)
                    .contains(QStringLiteral(": keyboard walk of ")))
        << "the longest step is no keyboard walk:\n"
        << shortOf->toStdString();
}

// A null dereference behind the general page's "Hilfe öffnen" (behind its
// "Erweitert") is the one fault of the run, found on the press that reaches
// it.
TEST_F(PlantedFaultCrawl, FindsANullDereferenceBehindARarelyUsedControlWithinAStatesBudget)
{
    // As the state that walks the windows with Tab too spends its time.
    const CrawlCase planted{.name = "Planted",
                            .state = ConsoleState::reachable,
                            .onSmallMachines = true,
                            .walksKeyboard = true,
                            .lead = NEVREL_CRAWL_GENERAL_MORE "|push button:Hilfe öffnen"};
    const QString control = QStringLiteral("Hilfe öffnen");
    ASSERT_NO_FATAL_FAILURE(prepareState(planted.state));
    QProcessEnvironment plant;
    plant.insert(QStringLiteral("NEVREL_PLANTED_CONTROL"), control);
    const Crawl crawled = crawl(planted, environmentNumber("NEVREL_CRAWL_SEED", 1), checkBudget(),
                                QStringLiteral(NEVREL_E2E_PLANTED), plant);
    expectCrashBehind(crawled, control);
}

// The keyboard walk reaches the other buttons of a row that is one Tab stop
// with the arrows, and counts a press on a part of a Tab stop for the stop;
// where the keyboard cannot reach a control, the crawl says so. Planted: the
// buttons hear no arrows (the settings' tab bar is the first such row the
// crawl meets), and the appearance page's colour scheme, a segmented
// control that tells no role, is no Tab stop (a press on it changes it; it
// lies in no control Tab reaches).
TEST_F(PlantedFaultCrawl, FindsWhatNeitherTabNorTheArrowsReach)
{
    const CrawlCase planted{.name = "PlantedKeys",
                            .state = ConsoleState::reachable,
                            .onSmallMachines = true,
                            .walksKeyboard = true,
                            .lead = NEVREL_CRAWL_SETTINGS "|push button:Erscheinungsbild"};
    ASSERT_NO_FATAL_FAILURE(prepareState(planted.state));
    QProcessEnvironment plant;
    plant.insert(QStringLiteral("NEVREL_PLANTED_KEYBOARD"), QStringLiteral("1"));
    const Crawl crawled = crawl(planted, environmentNumber("NEVREL_CRAWL_SEED", 1), checkBudget(),
                                QStringLiteral(NEVREL_E2E_PLANTED), plant);

    const std::optional<QString> fault = CrawlReport::fault(crawled.run);
    ASSERT_FALSE(fault.has_value()) << fault.value_or(QString()).toStdString() << crawled.story;
    const QString findings = CrawlReport::findings(crawled.run.crawlOutput).join(QLatin1Char('\n'));
    // Of the tab bar, a button Tab stops at in no case: the stop is the tab
    // a click chose, or the first tab where a press through the tab's action
    // left the keyboard.
    for (const QString& expected :
         {QStringLiteral("> push button:Kameras is a control a mouse can use that Tab never reaches"),
          QStringLiteral(
              ":Farbschema is a control a mouse can use (a press changes it) that Tab never reaches and that "
              "tells no role")}) {
        EXPECT_TRUE(findings.contains(expected)) << "not found: " << expected.toStdString() << "\nfindings:\n"
                                                 << findings.toStdString() << crawled.story;
    }
}

// A page is walked with Tab again once a folded section of it is open: what
// the section shows is walked too. Planted: "Hilfe öffnen", behind the
// general page's "Erweitert", is taken out of the Tab chain; the crawl
// begins on the general page with the section folded.
TEST_F(PlantedFaultCrawl, WalksAPageAgainOnceItsFoldedSectionIsOpen)
{
    const CrawlCase planted{.name = "PlantedFolded",
                            .state = ConsoleState::reachable,
                            .onSmallMachines = true,
                            .walksKeyboard = true,
                            .lead = NEVREL_CRAWL_SETTINGS};
    ASSERT_NO_FATAL_FAILURE(prepareState(planted.state));
    QProcessEnvironment plant;
    plant.insert(QStringLiteral("NEVREL_PLANTED_UNFOCUSABLE"), QStringLiteral("Hilfe öffnen"));
    // Two walks of the page and the press between them.
    const Crawl crawled = crawl(planted, environmentNumber("NEVREL_CRAWL_SEED", 1), 2 * checkBudget(),
                                QStringLiteral(NEVREL_E2E_PLANTED), plant);

    const std::optional<QString> fault = CrawlReport::fault(crawled.run);
    ASSERT_FALSE(fault.has_value()) << fault.value_or(QString()).toStdString() << crawled.story;
    const QString findings = CrawlReport::findings(crawled.run.crawlOutput).join(QLatin1Char('\n'));
    EXPECT_TRUE(findings.contains(
        QStringLiteral("Allgemein > push button:Hilfe öffnen is a control a mouse can use that Tab never reaches")))
        << "findings:\n"
        << findings.toStdString() << crawled.story;
}

// A control that shows no sign of the focus is found also beside another
// Tab stop: the ring that goes from the control Tab leaves is no sign of the
// one it reaches. Planted: the general page's "Importieren …", 8 pixels
// beside "Konfiguration exportieren …" (behind "Erweitert"), draws no focus
// ring.
TEST_F(PlantedFaultCrawl, FindsAFocusWithoutASignBesideAnotherTabStop)
{
    const QString control = QStringLiteral("Importieren …");
    const CrawlCase planted{.name = "PlantedRingless",
                            .state = ConsoleState::reachable,
                            .onSmallMachines = true,
                            .walksKeyboard = true,
                            .lead = NEVREL_CRAWL_GENERAL_MORE};
    const Crawl crawled = crawlPlanted(planted, QStringLiteral("NEVREL_PLANTED_RINGLESS"), control);
    ASSERT_FALSE(HasFatalFailure());

    const std::optional<QString> fault = CrawlReport::fault(crawled.run);
    ASSERT_FALSE(fault.has_value()) << fault.value_or(QString()).toStdString() << crawled.story;
    const QStringList findings = CrawlReport::findings(crawled.run.crawlOutput);
    const QString expected =
        QStringLiteral("push button:") + control + QStringLiteral(" holds the focus without a visible sign of it");
    EXPECT_TRUE(std::any_of(findings.cbegin(), findings.cend(),
                            [&](const QString& finding) { return finding.contains(expected); }))
        << "not found: " << expected.toStdString() << "\nfindings:\n"
        << findings.join(QLatin1Char('\n')).toStdString() << crawled.story;
    // Its neighbours, and every other control that shows its ring, are no
    // finding.
    QStringList others;
    for (const QString& finding : findings) {
        if (finding.contains(QStringLiteral("without a visible sign")) && !finding.contains(expected))
            others << finding;
    }
    EXPECT_TRUE(others.isEmpty()) << "controls whose ring shows, found without one:\n"
                                  << others.join(QLatin1Char('\n')).toStdString() << crawled.story;
}

// A fault behind a step of the wizard after its first two is met in the
// first start's crawl: its way through the steps is taken before the budget
// begins, and on each step the buttons that leave it come after the rest of
// it. Planted: a null dereference behind the fifth step's chip "Bewegung";
// the crawl is the first start's own.
TEST_F(PlantedFaultCrawl, FindsACrashBehindALateStepOfTheWizard)
{
    const QString control = QStringLiteral("Bewegung");
    CrawlCase planted = crawlCases[0];
    planted.name = "PlantedLateStep";
    ASSERT_EQ(planted.state, ConsoleState::firstStart);
    const Crawl crawled = crawlPlanted(planted, QStringLiteral("NEVREL_PLANTED_CONTROL"), control);
    ASSERT_FALSE(HasFatalFailure());

    const std::optional<QString> fault = CrawlReport::fault(crawled.run);
    ASSERT_TRUE(fault.has_value()) << "the crawl did not find the fault planted behind \"" << control.toStdString()
                                   << "\" on the wizard's fifth step" << crawled.story;
    EXPECT_TRUE(fault->contains(QStringLiteral("SEGV")) || fault->contains(QStringLiteral("null pointer")) ||
                fault->contains(QStringLiteral("the application ended")))
        << fault->toStdString();
    const QStringList steps = CrawlReport::steps(crawled.run.crawlOutput);
    const auto pressed = std::find_if(steps.crbegin(), steps.crend(), [](const QString& step) {
        return step.contains(QStringLiteral(": press ")) || step.contains(QStringLiteral(": again ("));
    });
    ASSERT_NE(pressed, steps.crend()) << crawled.story;
    EXPECT_TRUE(pressed->contains(QStringLiteral("Schritt 5 von 6")) &&
                pressed->endsWith(QStringLiteral(":") + control))
        << "the last press: " << pressed->toStdString();
}

// A recorded road taken again is judged by that road, as a state's crawl
// judges it: taken to its end with nothing found on the way, it passes,
// however few controls it pressed and whether or not it pressed the tray
// icon; a replay that cannot take its record's next step fails and says
// where it parted from the record, instead of ending as a clean run (a look
// at a window without controls that does not come is passed over, the
// status panel a press of the record needs is opened again, a window closed
// already is not left again, and a press that took nothing in the record,
// its control greyed or a question open, is not made). A
// replay begins once the program shows itself: a second start that asks for
// the status panel before the program's services are ready goes
// unanswered. Its start held back here: the keyring's daemon holds still for
// the program's first seconds (as a busy machine may hold it), so the
// services wait for their secrets.
TEST_F(PlantedFaultCrawl, AReplayPassesOnItsRoadAndFailsWhereItParts)
{
    // Roads of the reachable state's crawl, judged as its replays are.
    const CrawlCase* reachable = std::find_if(std::cbegin(crawlCases), std::cend(crawlCases),
                                              [](const CrawlCase& c) { return c.state == ConsoleState::reachable; });
    ASSERT_NE(reachable, std::cend(crawlCases));
    CrawlCase planted = *reachable;
    planted.name = "PlantedRoad";
    ASSERT_NO_FATAL_FAILURE(prepareState(planted.state));
    struct Road {
        const char* what;
        QByteArray record;
        bool heldStart;
        // What the replay's failure names; nothing for one that passes.
        QStringList parted;
        // A fault planted for this road: its variable and value.
        QString plant = {};
        QString plantValue = {};
    };
    const Road roads[] = {
        {"the status panel a second start shows, its settings and a folded section",
         R"({"do": "reopen", "step": 1})"
         "\n"
         R"({"do": "press", "key": "Nevrel > push button:Einstellungen …", "via": "pointer", "step": 2})"
         "\n"
         R"({"do": "press", "key": "Allgemein > push button:Erweitert", "via": "pointer", "step": 3})"
         "\n",
         true,
         {}},
        // A window without controls comes and goes with a run's timing (a
        // miniature's countdown, a clock): a record's look at one that this
        // run does not show changes nothing, and the road goes on.
        {"a look at a window without controls that this run does not show",
         R"({"do": "reopen", "step": 1})"
         "\n"
         R"({"do": "bare", "window": "Nirgends", "how": "rest", "step": 2})"
         "\n"
         R"({"do": "press", "key": "Nevrel > push button:Einstellungen …", "via": "pointer", "step": 3})"
         "\n",
         true,
         {}},
        // The status panel closes by itself once another window takes the
        // keyboard, sooner or later with a run's timing: a press the record
        // made on it finds it gone here (closed by the road's own Escape),
        // and the replay opens it again as a person does.
        {"a press on the status panel after it closed",
         R"({"do": "reopen", "step": 1})"
         "\n"
         R"({"do": "leave", "page": "Nevrel", "how": "Escape", "step": 2})"
         "\n"
         R"({"do": "press", "key": "Nevrel > push button:Einstellungen …", "via": "pointer", "step": 3})"
         "\n",
         true,
         {}},
        // A menu opened through its control's action may show itself only
        // after the next press, and a record may name it by that press: its
        // item is the one in the menu open now.
        {"an item of a menu its record named by another control",
         R"({"do": "reopen", "step": 1})"
         "\n"
         R"({"do": "press", "key": "Nevrel > push button:Einstellungen …", "via": "pointer", "step": 2})"
         "\n"
         R"({"do": "press", "key": "Allgemein > push button:Lange Dauer, Einheit", "via": "action", "step": 3})"
         "\n"
         R"({"do": "press", "key": "menu of Allgemein > push button:Kurze Dauer, Einheit > menu item:Minuten", )"
         R"("via": "pointer", "step": 4})"
         "\n",
         true,
         {}},
        // A menu closed by its item's press is left already: the record's
        // leaving it (it saw the menu close a moment later) changes nothing.
        {"leaving a menu its item's press closed",
         R"({"do": "reopen", "step": 1})"
         "\n"
         R"({"do": "press", "key": "Nevrel > push button:Einstellungen …", "via": "pointer", "step": 2})"
         "\n"
         R"({"do": "press", "key": "Allgemein > push button:Lange Dauer, Einheit", "via": "pointer", "step": 3})"
         "\n"
         R"({"do": "press", "key": "menu of Allgemein > push button:Lange Dauer, Einheit > menu item:Minuten", )"
         R"("via": "pointer", "step": 4})"
         "\n"
         R"({"do": "leave", "page": "menu of Allgemein > push button:Lange Dauer, Einheit", "how": "Escape", )"
         R"("step": 5})"
         "\n"
         R"({"do": "press", "key": "Allgemein > push button:Erweitert", "via": "pointer", "step": 6})"
         "\n",
         true,
         {}},
        // A press that took nothing in the record (its control greyed while
        // a check ran, or a question open) is not made: pressed, "Erweitert"
        // would fold its section again, and "Hilfe öffnen" in it would be
        // gone.
        {"a press the record made on a greyed control",
         R"({"do": "reopen", "step": 1})"
         "\n"
         R"({"do": "press", "key": "Nevrel > push button:Einstellungen …", "via": "pointer", "step": 2})"
         "\n"
         R"({"do": "press", "key": "Allgemein > push button:Erweitert", "via": "pointer", "step": 3})"
         "\n"
         R"({"do": "press", "key": "Allgemein > push button:Erweitert", "via": "action", "step": 4})"
         "\n"
         R"({"do": "untaken", "step": 4})"
         "\n"
         R"({"do": "press", "key": "Allgemein > push button:Hilfe öffnen", "via": "action", "step": 5})"
         "\n",
         true,
         {}},
        // Each letter typed reaches the program as typed, also one the
        // keyboard's map lacks: a camera renamed with such letters is then
        // pressed by its new name.
        {"a camera renamed with letters the keyboard's map lacks",
         R"({"do": "reopen", "step": 1})"
         "\n"
         R"({"do": "press", "key": "Nevrel > push button:Einstellungen …", "via": "pointer", "step": 2})"
         "\n"
         R"({"do": "press", "key": "Allgemein > push button:Kameras", "via": "pointer", "step": 3})"
         "\n"
         R"({"do": "press", "key": "Kameras ‹Garten› > push button:Erweitert", "via": "pointer", "step": 4})"
         "\n"
         R"({"do": "text", "key": "Kameras ‹Garten› > text:Name", "value": "ÄÖÜäöüß €", "finish": "Return", )"
         R"("step": 5})"
         "\n"
         R"({"do": "press", "key": "Kameras ‹Garten› > push button:ÄÖÜäöüß €", "via": "pointer", "step": 6})"
         "\n",
         true,
         {}},
        // Folded through its action, the general page's advanced section
        // makes the page short enough to lose its scroll bar while the
        // crawler, as a screen reader does, reads the scroll area by the
        // children it counted a moment before.
        {"a section the pointer unfolded, folded through its action",
         R"({"do": "reopen", "step": 1})"
         "\n"
         R"({"do": "press", "key": "Nevrel > push button:Einstellungen …", "via": "pointer", "step": 2})"
         "\n"
         R"({"do": "press", "key": "Allgemein > push button:Erweitert", "via": "pointer", "step": 3})"
         "\n"
         R"({"do": "press", "key": "Allgemein > push button:Erweitert", "via": "action", "step": 4})"
         "\n"
         R"({"do": "press", "key": "Allgemein > push button:Kameras", "via": "action", "step": 5})"
         "\n",
         true,
         {}},
        // A press that a question closing late held off here, where its
        // record's was taken, is made again once the question has gone: the
        // menu it opens comes.
        {"a press a question closing late held off",
         R"({"do": "reopen", "step": 1})"
         "\n"
         R"({"do": "press", "key": "Nevrel > push button:Einstellungen …", "via": "pointer", "step": 2})"
         "\n"
         R"({"do": "press", "key": "Allgemein > push button:Erweitert", "via": "pointer", "step": 3})"
         "\n"
         R"({"do": "press", "key": "Allgemein > push button:Importieren …", "via": "pointer", "step": 4})"
         "\n"
         R"({"do": "file", "page": "Konfiguration importieren", "choice": null, "step": 5})"
         "\n"
         R"({"do": "press", "key": "Allgemein > push button:Kurze Dauer, Einheit", "via": "pointer", "step": 6})"
         "\n"
         R"({"do": "press", "key": "menu of Allgemein > push button:Kurze Dauer, Einheit > menu item:Minuten", )"
         R"("via": "pointer", "step": 7})"
         "\n",
         true,
         {},
         QStringLiteral("NEVREL_PLANTED_LATE_CLOSE"),
         QStringLiteral("Konfiguration importieren")},
        // A record whose tray menu came late (a busy program) pressed the
        // icon again, and that press brought its menu: here the first
        // press's menu is open, and the item is taken from it.
        {"a press of the tray icon its record made again as its menu came late",
         R"({"do": "tray", "press": "right button", "step": 1})"
         "\n"
         R"({"do": "tray", "press": "left button with Ctrl", "step": 2})"
         "\n"
         R"({"do": "press", "key": "menu of tray icon > left button with Ctrl > menu item:Einrichtung …", )"
         R"("via": "pointer", "step": 3})"
         "\n"
         R"({"do": "press", "key": "Nevrel einrichten ‹Schritt 1 von 6› > push button:Weiter", "via": "pointer", )"
         R"("step": 4})"
         "\n",
         false,
         {}},
        {"a second step that presses a control this program never shows",
         R"({"do": "tray", "press": "right button", "step": 1})"
         "\n"
         R"({"do": "press", "key": "Nirgends > push button:Gibt es nicht", "via": "pointer", "step": 2})"
         "\n",
         false,
         {QStringLiteral("parts from this run at its step 2 of 2"),
          QStringLiteral("Nirgends > push button:Gibt es nicht")}},
    };
    int seed = 0;
    for (const Road& road : roads) {
        SCOPED_TRACE(road.what);
        const QString path = session.sandbox().home() + QStringLiteral("/weg-%1.road").arg(++seed);
        QFile record(path);
        ASSERT_TRUE(record.open(QIODevice::WriteOnly));
        record.write(road.record);
        record.close();
        qputenv("NEVREL_CRAWL_ROAD", path.toLocal8Bit());
        const auto unset = qScopeGuard([] { qunsetenv("NEVREL_CRAWL_ROAD"); });
        const auto resume = road.heldStart ? holdKeyring(6000) : std::function<void()>([] {});
        const auto resumed = qScopeGuard(resume);
        QProcessEnvironment plant;
        if (!road.plant.isEmpty())
            plant.insert(road.plant, road.plantValue);
        const Crawl crawled = crawl(planted, seed, checkBudget(), QStringLiteral(NEVREL_E2E_PLANTED), plant);

        if (road.parted.isEmpty()) {
            expectACleanCrawl(planted, crawled, checkBudget());
            continue;
        }
        const std::optional<QString> fault = CrawlReport::fault(crawled.run);
        ASSERT_TRUE(fault.has_value()) << "a replay that lost its way passed" << crawled.story;
        for (const QString& named : road.parted)
            EXPECT_TRUE(fault->contains(named)) << fault->toStdString();
    }
}

// A road recorded in another run typed that run's console address, and each
// run's console listens on a port of its own: a replay types this run's
// address where its record typed the recording run's, and follows a control
// named by it (a camera renamed to the address) by this run's. Recorded, with
// the address of a console that is gone: the wizard's way to its fourth
// step as the first start's crawl takes it (the address typed into the key's
// field too), and a camera renamed to the address whose entry in the list is
// then pressed.
TEST_F(PlantedFaultCrawl, AReplayTypesAndFollowsThisRunsConsoleAddressWhereItsRecordHadItsOwn)
{
    struct Road {
        const char* what;
        ConsoleState state;
        QByteArray record;
    };
    const QByteArray texts = R"({"do": "texts", "texts": ["127.0.0.1:1", "e2e-api-key"]})"
                             "\n";
    const Road roads[] = {
        {"the wizard's way to its fourth step", ConsoleState::firstStart,
         texts +
             R"({"do": "press", "key": "Nevrel einrichten ‹Schritt 1 von 6› > push button:Weiter", "via": "pointer", )"
             R"("step": 1})"
             "\n"
             R"({"do": "text", "key": "Nevrel einrichten ‹Schritt 2 von 6› > text:Oder Adresse eingeben, z. B. )"
             R"(192.168.1.1", "value": "127.0.0.1:1", "finish": "Return", "step": 2})"
             "\n"
             R"({"do": "text", "key": "Nevrel einrichten ‹Schritt 3 von 6› > password text:API-Schlüssel", )"
             R"("value": "127.0.0.1:1", "finish": "Return", "step": 3})"
             "\n"
             R"({"do": "press", "key": "Neuem Zertifikat vertrauen? > push button:Vertrauen", "via": "pointer", )"
             R"("step": 4})"
             "\n"
             R"({"do": "press", "key": "Nevrel einrichten ‹Schritt 4 von 6› > push button:Weiter mit 2 Kameras", )"
             R"("via": "pointer", "step": 5})"
             "\n"},
        {"a camera named by the address", ConsoleState::reachable,
         texts + R"({"do": "reopen", "step": 1})"
                 "\n"
                 R"({"do": "press", "key": "Nevrel > push button:Einstellungen …", "via": "pointer", "step": 2})"
                 "\n"
                 R"({"do": "press", "key": "Allgemein > push button:Kameras", "via": "pointer", "step": 3})"
                 "\n"
                 R"({"do": "press", "key": "Kameras ‹Garten› > push button:Erweitert", "via": "pointer", "step": 4})"
                 "\n"
                 R"({"do": "text", "key": "Kameras ‹Garten› > text:Name", "value": "127.0.0.1:1", "finish": "Return", )"
                 R"("step": 5})"
                 "\n"
                 R"({"do": "press", "key": "Kameras ‹Garten› > push button:127.0.0.1:1", "via": "pointer", "step": 6})"
                 "\n"},
    };
    int seed = 0;
    for (const Road& road : roads) {
        SCOPED_TRACE(road.what);
        CrawlCase replayed = *std::find_if(std::cbegin(crawlCases), std::cend(crawlCases),
                                           [&](const CrawlCase& c) { return c.state == road.state; });
        replayed.name = "PlantedAddress";
        ASSERT_NO_FATAL_FAILURE(prepareState(road.state));
        const QString path = session.sandbox().home() + QStringLiteral("/weg-adresse-%1.road").arg(++seed);
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(road.record);
        file.close();
        qputenv("NEVREL_CRAWL_ROAD", path.toLocal8Bit());
        const auto unset = qScopeGuard([] { qunsetenv("NEVREL_CRAWL_ROAD"); });
        const Crawl crawled = crawl(replayed, seed, checkBudget());
        expectACleanCrawl(replayed, crawled, checkBudget());
    }
}

// A panel (a full popup, a camera's crop selection) tells a screen reader
// (and the crawler) the place where its window shows, and a replay goes on
// where a press through a control's action closed its window while the road
// read on. Recorded: panel after panel closed (each a window made ahead and
// shown where the program puts it), first with the pointer, then through the
// closing button's action: the popups once the layout is "Voll", the crop
// selection from a camera's page.
TEST_F(PlantedFaultCrawl, AReplayClosesPanelsWithThePointerAndThroughTheirAction)
{
    const CrawlCase* reachable = std::find_if(std::cbegin(crawlCases), std::cend(crawlCases),
                                              [](const CrawlCase& c) { return c.state == ConsoleState::reachable; });
    ASSERT_NE(reachable, std::cend(crawlCases));
    CrawlCase planted = *reachable;
    planted.name = "PlantedPanels";
    const auto press = [](const QString& key, const QString& via, int step) {
        return QStringLiteral(R"({"do": "press", "key": "%1", "via": "%2", "step": %3})")
                   .arg(key, via)
                   .arg(step)
                   .toUtf8() +
               "\n";
    };
    const QString pointer = QStringLiteral("pointer");
    const QString action = QStringLiteral("action");
    struct Road {
        const char* what;
        QByteArray record;
        // The key of what closes a panel, the steps up to which it was
        // pressed with the pointer, and how often it was.
        QString closes;
        int lastPointer;
        int pointed;
    };
    QList<Road> roads;
    {
        // The console's events open a popup of each camera every few
        // seconds; each stays half a minute unless it is closed.
        QByteArray record =
            R"({"do": "reopen", "step": 1})"
            "\n" +
            press(QStringLiteral("Nevrel > push button:Einstellungen …"), pointer, 2) +
            press(QStringLiteral("Allgemein > push button:Erscheinungsbild"), pointer, 3) +
            press(QStringLiteral("Erscheinungsbild ‹Popup-Layout Miniatur› > push button:Popup-Layout Voll"), pointer,
                  4);
        const QStringList cameras{QStringLiteral("Haustür"), QStringLiteral("Garten")};
        for (int step = 5; step <= 16; ++step)
            record += press(cameras.at(step % 2) + QStringLiteral(" > push button:Schließen"),
                            step <= 10 ? pointer : action, step);
        roads.append({"full popups", record, QStringLiteral("> push button:Schließen"), 10, 6});
    }
    {
        QByteArray record = R"({"do": "reopen", "step": 1})"
                            "\n" +
                            press(QStringLiteral("Nevrel > push button:Einstellungen …"), pointer, 2) +
                            press(QStringLiteral("Allgemein > push button:Kameras"), pointer, 3) +
                            press(QStringLiteral("Kameras ‹Garten› > push button:Erweitert"), pointer, 4);
        for (int step = 5; step <= 20; step += 2) {
            record += press(QStringLiteral("Kameras ‹Garten› > push button:Ausschnitt setzen …"), pointer, step);
            record += press(QStringLiteral("Kamera > push button:Abbrechen"), step <= 16 ? pointer : action, step + 1);
        }
        roads.append({"the crop selection", record, QStringLiteral("Kamera > push button:Abbrechen"), 16, 6});
    }
    int seed = 0;
    for (const Road& road : roads) {
        SCOPED_TRACE(road.what);
        ASSERT_NO_FATAL_FAILURE(prepareState(planted.state));
        const QString path = session.sandbox().home() + QStringLiteral("/weg-%1.road").arg(++seed);
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(road.record);
        file.close();
        qputenv("NEVREL_CRAWL_ROAD", path.toLocal8Bit());
        const auto unset = qScopeGuard([] { qunsetenv("NEVREL_CRAWL_ROAD"); });
        const Crawl crawled = crawl(planted, seed, checkBudget());
        expectACleanCrawl(planted, crawled, checkBudget());

        const QString output = QString::fromUtf8(crawled.run.crawlOutput);
        static const QRegularExpression elsewhere(QStringLiteral(R"([^\n]*no window of the program's at [^\n]*)"));
        QStringList misplaced;
        for (const QRegularExpressionMatch& line : elsewhere.globalMatch(output))
            misplaced << line.captured(0);
        EXPECT_TRUE(misplaced.isEmpty()) << "controls the tree puts where their window is not:\n"
                                         << misplaced.join(QLatin1Char('\n')).toStdString() << crawled.story;
        // Each press with the pointer clicked where the tree put the button.
        const QRegularExpression closed(QStringLiteral(R"(step (\d+): (press|again)[^\n]*)") +
                                        QRegularExpression::escape(road.closes) +
                                        QStringLiteral(R"(\n[^\n]*step \1: ([^\n]*))"));
        int pointed = 0;
        for (const QRegularExpressionMatch& closing : closed.globalMatch(output)) {
            if (closing.captured(1).toInt() > road.lastPointer)
                continue;
            ++pointed;
            EXPECT_TRUE(closing.captured(3).startsWith(QStringLiteral("clicked at ")))
                << closing.captured(0).toStdString();
        }
        EXPECT_EQ(pointed, road.pointed) << crawled.story;
    }
}

// The wizard is walked step by step: a step that follows is a page of its
// own (not the one before renamed), so each is walked with Tab, and a step
// whose controls were all pressed is passed with a value that leads on.
// Planted: the third step's "Konsole im Browser öffnen" is taken out of the Tab chain.
TEST_F(PlantedFaultCrawl, WalksEachStepOfTheWizardWithTheKeyboard)
{
    // Without the tray icon's ways to the other windows, the crawl stays
    // with the wizard.
    const CrawlCase planted{"PlantedWizard", ConsoleState::firstStart, true, "", false, true};
    ASSERT_NO_FATAL_FAILURE(prepareState(planted.state));
    QProcessEnvironment plant;
    plant.insert(QStringLiteral("NEVREL_PLANTED_UNFOCUSABLE"), QStringLiteral("Konsole im Browser öffnen"));
    const Crawl crawled = crawl(planted, environmentNumber("NEVREL_CRAWL_SEED", 1), 3 * checkBudget(),
                                QStringLiteral(NEVREL_E2E_PLANTED), plant);

    const std::optional<QString> fault = CrawlReport::fault(crawled.run);
    ASSERT_FALSE(fault.has_value()) << fault.value_or(QString()).toStdString() << crawled.story;
    const QString findings = CrawlReport::findings(crawled.run.crawlOutput).join(QLatin1Char('\n'));
    EXPECT_TRUE(
        findings.contains(QStringLiteral("Schritt 3 von 6› > push button:Konsole im Browser öffnen is a control a "
                                         "mouse can use that Tab never reaches")))
        << "findings:\n"
        << findings.toStdString() << crawled.story;
}

// A window still arriving is pressed once it has come to rest: each click
// reaches the button it was meant for, and none counts as covered. What a
// press of the tray icon opens is waited for too: the icon is pressed again
// only as the way back to a control that waits, never while what its last
// press opened is still on its way (that press would close it). Planted:
// every window slides into its place for seconds after it shows, the tray
// icon takes each press a second late, and the program tells which button
// each press of the pointer reached; every press is made with the pointer,
// from the start on (the tray icon first).
TEST_F(PlantedFaultCrawl, PressesAWindowOnlyOnceItHasComeToRest)
{
    const CrawlCase planted{
        .name = "PlantedArriving", .state = ConsoleState::reachable, .onSmallMachines = true, .actionShare = 0.0};
    const Crawl crawled = crawlPlanted(planted, QStringLiteral("NEVREL_PLANTED_ARRIVING"), QStringLiteral("1"));
    ASSERT_FALSE(HasFatalFailure());

    const std::optional<QString> fault = CrawlReport::fault(crawled.run);
    ASSERT_FALSE(fault.has_value()) << fault.value_or(QString()).toStdString() << crawled.story;
    EXPECT_TRUE(crawled.run.crawlOutput.contains(": clicked at "))
        << "nothing was pressed with the pointer" << crawled.story;
    // Each click on a button of the program's reached that button.
    static const QRegularExpression clicked(QStringLiteral(R"(step (\d+): press [^\n]*> push button:([^\n#]+)(#\d+)?\n)"
                                                           R"(crawl: \[[0-9.]+\] step \1: clicked at )"));
    QStringList astray;
    for (const QRegularExpressionMatch& press : clicked.globalMatch(QString::fromUtf8(crawled.run.crawlOutput))) {
        const QString name = press.captured(2);
        if (crawled.run.appLog.contains(QStringLiteral("planted: a button \"%1\" shows").arg(name)) &&
            !crawled.run.appLog.contains(QStringLiteral("planted: the pointer pressed \"%1\"").arg(name)))
            astray << press.captured(0).trimmed();
    }
    EXPECT_TRUE(astray.isEmpty()) << "clicks that did not reach their button:\n"
                                  << astray.join(QLatin1Char('\n')).toStdString() << crawled.story;
    static const QRegularExpression trayAgain(QStringLiteral(R"(step \d+: again[^\n]*: tray icon > [^\n]*)"));
    QStringList wasted;
    for (const QRegularExpressionMatch& again : trayAgain.globalMatch(QString::fromUtf8(crawled.run.crawlOutput))) {
        if (!again.captured(0).contains(QStringLiteral("again (the way back to ")))
            wasted << again.captured(0);
    }
    EXPECT_TRUE(wasted.isEmpty()) << "the tray icon pressed again, but not as the way back to a control that waits:\n"
                                  << wasted.join(QLatin1Char('\n')).toStdString() << crawled.story;
    const QStringList findings = CrawlReport::findings(crawled.run.crawlOutput);
    EXPECT_TRUE(findings.isEmpty()) << "findings on windows that were only arriving:\n"
                                    << findings.join(QLatin1Char('\n')).toStdString() << crawled.story;
}

// A press through a control's accessible action is watched as a click is:
// the program's event loop held up behind it is a finding. Planted: the
// appearance page's "Popup-Layout Miniatur" holds the event loop for 30 s
// when pressed (its action presses it at once); every press is made through
// the action.
TEST_F(PlantedFaultCrawl, FindsAHangBehindAPressThroughTheControlsAction)
{
    const QString control = QStringLiteral("Popup-Layout Miniatur");
    const CrawlCase planted{.name = "PlantedSleep",
                            .state = ConsoleState::reachable,
                            .onSmallMachines = true,
                            .actionShare = 1.0,
                            .lead = NEVREL_CRAWL_SETTINGS
                            "|push button:Erscheinungsbild|push button:Popup-Layout Miniatur"};
    const Crawl crawled = crawlPlanted(planted, QStringLiteral("NEVREL_PLANTED_SLEEP"), control);
    ASSERT_FALSE(HasFatalFailure());

    const std::optional<QString> fault = CrawlReport::fault(crawled.run);
    ASSERT_TRUE(fault.has_value()) << "the crawl did not find the event loop held behind \"" << control.toStdString()
                                   << "\"" << crawled.story;
    EXPECT_TRUE(fault->contains(QStringLiteral("event loop did not turn for"))) << fault->toStdString();
    EXPECT_TRUE(fault->contains(QStringLiteral("the action of ") + control)) << fault->toStdString();
}

// A stall that no call of the crawl's waits for is found too: a button's
// action is answered at once, and the button clicks a moment later (the
// toolkit's animated click), while the crawl asks the button's state.
// Planted: the general page's "Hilfe öffnen" holds the event loop for 30 s
// when it clicks; every press is made through the action.
TEST_F(PlantedFaultCrawl, FindsAHangThatComesAfterThePressThroughTheActionWasAnswered)
{
    const QString control = QStringLiteral("Hilfe öffnen");
    const CrawlCase planted{.name = "PlantedLateSleep",
                            .state = ConsoleState::reachable,
                            .onSmallMachines = true,
                            .actionShare = 1.0,
                            .lead = NEVREL_CRAWL_GENERAL_MORE "|push button:Hilfe öffnen"};
    const Crawl crawled = crawlPlanted(planted, QStringLiteral("NEVREL_PLANTED_SLEEP"), control);
    ASSERT_FALSE(HasFatalFailure());

    const std::optional<QString> fault = CrawlReport::fault(crawled.run);
    ASSERT_TRUE(fault.has_value()) << "the crawl did not find the event loop held after \"" << control.toStdString()
                                   << "\" clicked" << crawled.story;
    EXPECT_TRUE(fault->contains(QStringLiteral("event loop did not turn for"))) << fault->toStdString();
    EXPECT_TRUE(fault->contains(QStringLiteral("press Allgemein > push button:") + control)) << fault->toStdString();
}

// A button that something over it keeps from the pointer (a widget that
// paints nothing and that the accessibility tree shows inside the button)
// is found: the button never shows itself pressed under the pointer.
// Planted: such a widget over the general page's "Konfiguration exportieren
// …"; every press is made with the pointer.
TEST_F(PlantedFaultCrawl, FindsAButtonThatSomethingOverItKeepsFromThePointer)
{
    const QString control = QStringLiteral("Konfiguration exportieren …");
    const CrawlCase planted{.name = "PlantedCover",
                            .state = ConsoleState::reachable,
                            .onSmallMachines = true,
                            .actionShare = 0.0,
                            .lead = NEVREL_CRAWL_GENERAL_MORE "|push button:Konfiguration exportieren"};
    const Crawl crawled = crawlPlanted(planted, QStringLiteral("NEVREL_PLANTED_COVERED"), control);
    ASSERT_FALSE(HasFatalFailure());

    const std::optional<QString> fault = CrawlReport::fault(crawled.run);
    ASSERT_FALSE(fault.has_value()) << fault.value_or(QString()).toStdString() << crawled.story;
    const QStringList findings = CrawlReport::findings(crawled.run.crawlOutput);
    const QString expected = QStringLiteral("push button:") + control + QStringLiteral(" is covered");
    EXPECT_TRUE(std::any_of(findings.cbegin(), findings.cend(),
                            [&](const QString& finding) { return finding.contains(expected); }))
        << "not found: " << expected.toStdString() << "\nfindings:\n"
        << findings.join(QLatin1Char('\n')).toStdString() << crawled.story;
    // Nothing else counts as covered.
    EXPECT_EQ(findings.size(), 1) << findings.join(QLatin1Char('\n')).toStdString();
}

// A control of the program's own that something over it keeps from the
// pointer is found too, though it never shows itself pressed: a segment that
// is not chosen yet is chosen by a click, and one that is not did not get
// it. Planted: a widget that paints nothing and takes every press over the
// appearance page's colour scheme (a segmented control); every press is made
// with the pointer, the first on its "Dunkel".
TEST_F(PlantedFaultCrawl, FindsASegmentThatSomethingOverItKeepsFromThePointer)
{
    const CrawlCase planted{.name = "PlantedSegmentCover",
                            .state = ConsoleState::reachable,
                            .onSmallMachines = true,
                            .actionShare = 0.0,
                            .lead = NEVREL_CRAWL_SETTINGS "|push button:Erscheinungsbild|push button:Dunkel"};
    const Crawl crawled = crawlPlanted(planted, QStringLiteral("NEVREL_PLANTED_COVERED"), QStringLiteral("Farbschema"));
    ASSERT_FALSE(HasFatalFailure());

    const std::optional<QString> fault = CrawlReport::fault(crawled.run);
    ASSERT_FALSE(fault.has_value()) << fault.value_or(QString()).toStdString() << crawled.story;
    const QStringList findings = CrawlReport::findings(crawled.run.crawlOutput);
    const QString expected = QStringLiteral("push button:Dunkel is covered");
    EXPECT_TRUE(std::any_of(findings.cbegin(), findings.cend(),
                            [&](const QString& finding) { return finding.contains(expected); }))
        << "not found: " << expected.toStdString() << "\nfindings:\n"
        << findings.join(QLatin1Char('\n')).toStdString() << crawled.story;
    // Only the colour scheme's segments count as covered: the other controls
    // that are chosen by a click (the page's tabs, the layouts) took theirs.
    static const QRegularExpression segment(QStringLiteral(R"(> push button:(System|Hell|Dunkel) is covered)"));
    QStringList others;
    for (const QString& finding : findings) {
        if (!segment.match(finding).hasMatch())
            others << finding;
    }
    EXPECT_TRUE(others.isEmpty()) << "findings besides the colour scheme:\n"
                                  << others.join(QLatin1Char('\n')).toStdString() << crawled.story;
}

// A button greyed while a check it started runs (the wizard's "Verbinden"
// while the key is checked) takes no click: that is no sign of anything over
// it. Planted: the general page's "Hilfe öffnen" turns greyed for seconds as
// the pointer's button comes down on it; every press is made with the
// pointer.
TEST_F(PlantedFaultCrawl, TakesAGreyedButtonForNoCoveredOne)
{
    const QString control = QStringLiteral("Hilfe öffnen");
    const CrawlCase planted{.name = "PlantedGreyed",
                            .state = ConsoleState::reachable,
                            .onSmallMachines = true,
                            .actionShare = 0.0,
                            .lead = NEVREL_CRAWL_GENERAL_MORE "|push button:Hilfe öffnen"};
    const Crawl crawled = crawlPlanted(planted, QStringLiteral("NEVREL_PLANTED_GREYED"), control);
    ASSERT_FALSE(HasFatalFailure());

    const std::optional<QString> fault = CrawlReport::fault(crawled.run);
    ASSERT_FALSE(fault.has_value()) << fault.value_or(QString()).toStdString() << crawled.story;
    // The button was clicked with the pointer, greyed.
    EXPECT_TRUE(QRegularExpression(QStringLiteral(R"(press [^\n]*push button:)") + QRegularExpression::escape(control) +
                                   QStringLiteral(R"(\n[^\n]*: clicked at [0-9,]+ \(greyed)"))
                    .match(QString::fromUtf8(crawled.run.crawlOutput))
                    .hasMatch())
        << "the greyed button was not clicked" << crawled.story;
    const QStringList findings = CrawlReport::findings(crawled.run.crawlOutput);
    EXPECT_TRUE(findings.isEmpty()) << "findings:\n" << findings.join(QLatin1Char('\n')).toStdString() << crawled.story;
}

// A window of the program's that comes over a control after the crawler
// looked at the point (a popup a console's event opens there) takes the
// click; the control lies under another window then, and nothing of its own
// window covers it: it is pressed through its action, and that is no
// finding. Planted: a window comes over "Hilfe öffnen" as the pointer comes
// onto it; every press is made with the pointer.
TEST_F(PlantedFaultCrawl, TakesAControlAWindowCameOverForNoCoveredOne)
{
    const QString control = QStringLiteral("Hilfe öffnen");
    const CrawlCase planted{.name = "PlantedComesOver",
                            .state = ConsoleState::reachable,
                            .onSmallMachines = true,
                            .actionShare = 0.0,
                            .lead = NEVREL_CRAWL_GENERAL_MORE "|push button:Hilfe öffnen"};
    const Crawl crawled = crawlPlanted(planted, QStringLiteral("NEVREL_PLANTED_COMES_OVER"), control);
    ASSERT_FALSE(HasFatalFailure());

    const std::optional<QString> fault = CrawlReport::fault(crawled.run);
    ASSERT_FALSE(fault.has_value()) << fault.value_or(QString()).toStdString() << crawled.story;
    EXPECT_TRUE(
        QRegularExpression(QStringLiteral(R"(press [^\n]*push button:)") + QRegularExpression::escape(control) +
                           QStringLiteral(R"((\n[^\n]*: the pointer at [^\n]*)?\n[^\n]*: pressed through its action )"
                                          R"(\((a window came over it|under another window)\))"))
            .match(QString::fromUtf8(crawled.run.crawlOutput))
            .hasMatch())
        << "the button under the window that came over it was not pressed through its action" << crawled.story;
    const QStringList findings = CrawlReport::findings(crawled.run.crawlOutput);
    EXPECT_TRUE(findings.isEmpty()) << "findings:\n" << findings.join(QLatin1Char('\n')).toStdString() << crawled.story;
}

// What a busy machine does is no fault of the program's. A layer that lets
// the pointer through lies over many a button (a popup's ring and notices):
// the press goes through it, and a busy program may take it from the X
// server only a while later. The button shows itself down then, and is no
// covered button. Keys sent while another window holds the keyboard a
// moment longer go there: a keyboard walk whose Tab moves the focus nowhere
// is walked again, and when its keys do not arrive then either, what Tab did
// not reach is no finding. Planted: "Hilfe öffnen" under such a layer,
// taking the pointer half a second late, and no Tab reaches the program.
TEST_F(PlantedFaultCrawl, TakesAPressThatALayerLetsThroughLateForNoCoveredOne)
{
    const QString control = QStringLiteral("Hilfe öffnen");
    const CrawlCase planted{.name = "PlantedLate",
                            .state = ConsoleState::reachable,
                            .onSmallMachines = true,
                            .walksKeyboard = true,
                            .actionShare = 0.0,
                            .lead = NEVREL_CRAWL_GENERAL_MORE "|push button:Hilfe öffnen"};
    QProcessEnvironment plants;
    plants.insert(QStringLiteral("NEVREL_PLANTED_LATE"), control);
    plants.insert(QStringLiteral("NEVREL_PLANTED_TAB_ELSEWHERE"), QStringLiteral("1"));
    const Crawl crawled = crawlPlanted(planted, plants);
    ASSERT_FALSE(HasFatalFailure());

    const std::optional<QString> fault = CrawlReport::fault(crawled.run);
    ASSERT_FALSE(fault.has_value()) << fault.value_or(QString()).toStdString() << crawled.story;
    EXPECT_TRUE(QRegularExpression(QStringLiteral(R"(press [^\n]*push button:)") + QRegularExpression::escape(control) +
                                   QStringLiteral(R"(\n[^\n]*: clicked at [0-9,]+ \(through a layer)"))
                    .match(QString::fromUtf8(crawled.run.crawlOutput))
                    .hasMatch())
        << "the button under the layer was not clicked through it" << crawled.story;
    EXPECT_TRUE(crawled.run.crawlOutput.contains("its keys did not arrive"))
        << "no page was walked again with keys that did not arrive" << crawled.story;
    const QStringList findings = CrawlReport::findings(crawled.run.crawlOutput);
    EXPECT_TRUE(findings.isEmpty()) << "findings:\n" << findings.join(QLatin1Char('\n')).toStdString() << crawled.story;
}

// A text field shows no press: where a look at its place finds a layer
// that lets the pointer through (a page's container first among its
// children), the click that gave the field the keyboard reached it.
// Planted: such a layer over the wizard's address field.
TEST_F(PlantedFaultCrawl, TakesAFieldThatAClickGivesTheKeyboardForNoCoveredOne)
{
    const QString field = QStringLiteral("Oder Adresse eingeben, z. B. 192.168.1.1");
    const CrawlCase planted{.name = "PlantedUnder",
                            .state = ConsoleState::firstStart,
                            .onSmallMachines = true,
                            .actionShare = 0.0,
                            .lead = "Schritt 1 von 6› > push button:Weiter|Schritt 2 von 6› > text:Oder Adresse"};
    const Crawl crawled = crawlPlanted(planted, QStringLiteral("NEVREL_PLANTED_UNDER"), field);
    ASSERT_FALSE(HasFatalFailure());

    const std::optional<QString> fault = CrawlReport::fault(crawled.run);
    ASSERT_FALSE(fault.has_value()) << fault.value_or(QString()).toStdString() << crawled.story;
    EXPECT_TRUE(QRegularExpression(QStringLiteral(R"(press [^\n]*text:Oder Adresse[^\n]*\n[^\n]*: typed )"))
                    .match(QString::fromUtf8(crawled.run.crawlOutput))
                    .hasMatch())
        << "the field was not typed into" << crawled.story;
    const QStringList findings = CrawlReport::findings(crawled.run.crawlOutput);
    EXPECT_TRUE(findings.isEmpty()) << "findings:\n" << findings.join(QLatin1Char('\n')).toStdString() << crawled.story;
}

TEST(CrawlReplay, RunsTheSameCrawlAgainBySeedOrByItsRecordedRoad)
{
    struct Case {
        std::optional<QString> prefer;
        QString road;
        QString command;
    };
    const Case cases[] = {
        // The state's own way comes again by itself.
        {std::nullopt, {}, QStringLiteral("scripts/crawl 6 600 Reachable")},
        {QStringLiteral("Hilfe|Problemlösung"),
         {},
         QStringLiteral("NEVREL_CRAWL_PREFER='Hilfe|Problemlösung' scripts/crawl 6 600 Reachable")},
        // Set but empty: no way at all, not the state's own.
        {QString(), {}, QStringLiteral("NEVREL_CRAWL_PREFER='' scripts/crawl 6 600 Reachable")},
        // A quote in a control's name stays one word for the shell.
        {QStringLiteral("it's|a b"),
         {},
         QStringLiteral("NEVREL_CRAWL_PREFER='it'\\''s|a b' scripts/crawl 6 600 Reachable")},
        {std::nullopt, QStringLiteral("/tmp/crawl/Reachable-6.road"),
         QStringLiteral("NEVREL_CRAWL_ROAD='/tmp/crawl/Reachable-6.road' scripts/crawl 6 600 Reachable")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CrawlReport::replayCommand(QStringLiteral("Reachable"), 6, 600, c.prefer, c.road), c.command);
}

// A crash is one fault: the sanitizer's report names it, what the crawler
// and the exit code show of it follows in the same message.
TEST(CrawlReportTest, OneFaultIsOneFinding)
{
    const QByteArray crashedOutput = "crawl: [3.0] step 7: press Allgemein > push button:Hilfe öffnen\n"
                                     "crawl: [3.1] step 7: clicked at 10,10\n"
                                     "crawl: [3.2] FINDING after step 7: the application ended (Allgemein)\n";
    const QString asanReport = QStringLiteral("==12==ERROR: AddressSanitizer: SEGV on unknown address 0x000000000000\n"
                                              "    #0 0x1 in crash() Planted.cpp:9\n"
                                              "SUMMARY: AddressSanitizer: SEGV Planted.cpp:9 in crash()\n"
                                              "==12==ABORTING\n");
    struct Case {
        const char* what;
        CrawlReport::Run run;
        std::optional<QString> head;
    };
    const Case cases[] = {
        {"clean", {"crawl: [60.0] budget used up\n", QStringLiteral("log\n"), 0, true, 0}, std::nullopt},
        {"a crash",
         {crashedOutput, QStringLiteral("log\n") + asanReport, 1, false, -1},
         QStringLiteral("the application reported (seen after crawl: [3.0] step 7: press Allgemein > push "
                        "button:Hilfe öffnen):\n==12==ERROR: AddressSanitizer: SEGV")},
        {"a hang",
         {"crawl: [9.0] FINDING after step 3: the application answered only after 2500 ms\n", {}, 1, true, 0},
         QStringLiteral("the crawler met a finding:\ncrawl: [9.0] FINDING")},
        {"a quiet end",
         {"crawl: [4.0] step 2: press x > push button:y\n", {}, 0, false, -1},
         QStringLiteral("the application ended during the crawl")},
        {"the crawler's own fault",
         {"crawl: [1.0] crawler error: Traceback\n", {}, 2, true, 0},
         QStringLiteral("the crawler failed itself")},
        {"a leak at the end",
         {"crawl: [60.0] budget used up\n", QStringLiteral("==3==ERROR: LeakSanitizer: x\n"), 0, true, 1},
         QStringLiteral("the application reported")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::optional<QString> fault = CrawlReport::fault(c.run);
        ASSERT_EQ(fault.has_value(), c.head.has_value()) << fault.value_or(QString()).toStdString();
        if (!fault)
            continue;
        EXPECT_TRUE(fault->startsWith(*c.head)) << fault->toStdString();
    }
    EXPECT_TRUE(CrawlReport::fault(cases[1].run)->contains(QStringLiteral("SUMMARY: AddressSanitizer")));
}

// A finding met on the way and a crash or a hang after it in one run: the
// run's fault tells both.
TEST(CrawlReportTest, TellsTheFindingsMetBeforeTheFaultThatEndedTheRun)
{
    QByteArray covered = "crawl: [2.0] step 5: press Allgemein > push button:Export\n"
                         "crawl: [2.1] finding: Allgemein > push button:Export is covered: a click at 1,2 did "
                         "not reach it\n";
    // Many steps lie between the finding and the end of the run.
    for (int step = 6; step < 30; ++step)
        covered += QStringLiteral("crawl: [3.0] step %1: press Ton > check box:Ton %1\n").arg(step).toUtf8();
    const QString asanReport = QStringLiteral("==12==ERROR: AddressSanitizer: SEGV on unknown address 0x0\n"
                                              "SUMMARY: AddressSanitizer: SEGV Planted.cpp:9 in crash()\n");
    const CrawlReport::Run runs[] = {
        {covered + "crawl: [3.2] FINDING after step 30: the application ended (x)\n", asanReport, 1, false, -1},
        {covered + "crawl: [9.0] FINDING after step 8: the application's event loop answered only after 9000 ms\n",
         {},
         1,
         true,
         0},
        {covered + "crawl: [4.0] step 9: press x > push button:y\n", {}, 0, false, -1},
    };
    for (const CrawlReport::Run& run : runs) {
        const std::optional<QString> fault = CrawlReport::fault(run);
        ASSERT_TRUE(fault.has_value());
        EXPECT_TRUE(fault->contains(QStringLiteral("push button:Export is covered"))) << fault->toStdString();
    }
    EXPECT_TRUE(CrawlReport::fault(runs[0])->contains(QStringLiteral("SUMMARY: AddressSanitizer: SEGV")));
}

// What a crawl reached is read from its last line; one short of its floor
// is told with what it reached and the steps its time went into.
TEST(CrawlReportTest, TellsWhereTheTimeOfACrawlShortOfItsFloorWent)
{
    const QByteArray output = "crawl: [1.0] step 1: press tray icon > right button\n"
                              "crawl: [1.5] step 2: press menu of tray icon > right button > menu item:Einstellungen…\n"
                              "crawl: [2.0] step 3: keyboard walk of Ton & Sprechen ‹Ton›\n"
                              "crawl: [9.0] step 3: Tab reaches Ton & Sprechen ‹Ton› > push button:Anhören\n"
                              "crawl: [40.0] step 4: press Ton & Sprechen ‹Ton› > push button:Anhören\n"
                              "crawl: [41.0] step 4: clicked at 1,2\n"
                              "crawl: [61.0] budget used up after 4 steps, 3 controls pressed\n"
                              "crawl: [62.0] reached 2 pages and 3 distinct controls (pages: Ton & Sprechen ‹Ton› | "
                              "menu of tray icon > right button)\n";
    const std::optional<CrawlReport::Reach> reach = CrawlReport::reach(output);
    ASSERT_TRUE(reach.has_value());
    EXPECT_EQ(reach->pages, 2);
    EXPECT_EQ(reach->controls, 3);
    EXPECT_EQ(reach->pageNames, (QStringList{QStringLiteral("Ton & Sprechen ‹Ton›"),
                                             QStringLiteral("menu of tray icon > right button")}));

    // Its floor of controls reached on two pages: how they lie over pages
    // does not count.
    EXPECT_FALSE(CrawlReport::shortOfFloor(output, {3}).has_value());
    for (const CrawlReport::Floor floor : {CrawlReport::Floor{4}, CrawlReport::Floor{30}}) {
        const std::optional<QString> shortOf = CrawlReport::shortOfFloor(output, floor);
        ASSERT_TRUE(shortOf.has_value());
        EXPECT_TRUE(shortOf->startsWith(QStringLiteral("the crawl reached 2 pages and 3 distinct controls, below its "
                                                       "floor of %1 controls")
                                            .arg(floor.controls)))
            << shortOf->toStdString();
        // The longest step first: the walk, from its beginning to the next step.
        EXPECT_TRUE(shortOf->contains(QStringLiteral("its longest steps:\n  38.0 s: step 3: keyboard walk of Ton")))
            << shortOf->toStdString();
        EXPECT_TRUE(shortOf->contains(QStringLiteral("\n  22.0 s: step 4: press Ton & Sprechen ‹Ton› > push "
                                                     "button:Anhören")))
            << shortOf->toStdString();
    }
    // A crawler that told nothing reached nothing.
    const QByteArray silent = "crawl: [1.0] step 1: press tray icon > right button\n";
    EXPECT_FALSE(CrawlReport::reach(silent).has_value());
    EXPECT_TRUE(CrawlReport::shortOfFloor(silent, {1}).value_or(QString()).contains(QStringLiteral("no \"reached\"")));
}

// A replay is taken to its end when the crawler says its road ended; one
// that parted from it, or that told nothing of its end, is not.
TEST(CrawlReportTest, TellsWhetherAReplayTookItsRoadToItsEnd)
{
    const struct {
        const char* what;
        QByteArray output;
        bool ended;
    } cases[] = {
        {"ended",
         "crawl: [1.0] step 1: press tray icon > right button\n"
         "crawl: [1.5] the recorded road ends after 1 actions\n"
         "crawl: [2.0] reached 1 pages and 1 distinct controls (pages: menu of tray icon > right button)\n",
         true},
        {"parted",
         "crawl: [1.0] step 1: press tray icon > right button\n"
         "crawl: [21.0] FINDING after step 1: the recorded road parts from this run at its step 2 of 2 (press x): "
         "not in sight\n",
         false},
        {"silent", "crawl: [1.0] step 1: press tray icon > right button\n", false},
        {"the words inside another line",
         "crawl: [1.0] finding: Hilfe > link:the recorded road ends after 3 actions has no name\n", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CrawlReport::tookItsRoadToItsEnd(c.output), c.ended) << c.what;
}

// Each control is pressed once; on a way back a control may come again up
// to three times, the tray icon as often as it leads somewhere.
TEST(CrawlReportTest, CountsControlsPressedAgain)
{
    const QByteArray output =
        "crawl: [1.0] step 1: press tray icon > left button\n"
        "crawl: [1.1] step 2: press A > push button:Erweitert\n"
        "crawl: [1.2] step 3: again (the way back to A > push button:Hilfe): A > push button:Erweitert\n"
        "crawl: [1.3] step 4: press A > push button:Hilfe\n"
        "crawl: [1.4] step 5: press A > push button:Hilfe\n"
        "crawl: [1.5] step 6: again (x): tray icon > left button\n"
        "crawl: [1.5] step 7: again (x): tray icon > left button\n"
        "crawl: [1.5] step 8: again (x): tray icon > left button\n"
        "crawl: [1.5] step 9: again (x): tray icon > left button\n"
        "crawl: [1.6] step 10: again (x): B > check box:C\n"
        "crawl: [1.6] step 11: again (x): B > check box:C\n"
        "crawl: [1.6] step 12: again (x): B > check box:C\n"
        "crawl: [1.6] step 13: again (x): B > check box:C\n";
    EXPECT_EQ(CrawlReport::pressedAgain(output),
              (QStringList{QStringLiteral("A > push button:Hilfe (2 times)"),
                           QStringLiteral("B > check box:C (4 times again on a way back)")}));
}

} // namespace
