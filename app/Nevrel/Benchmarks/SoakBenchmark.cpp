// A long run of the real application, for its memory and its idle CPU, in
// the end-to-end tests' sandbox (private X server, bus, keyring, sound
// server; loopback console and RTSP source):
//
//  (a) a minute of idle after the start: CPU time, resident memory;
//  (b) events of four cameras at a high rate for a fixed time (two 720p
//      streams, one small one, one small one with sound; popups open, are
//      kept open by further events of their camera and close by
//      themselves, with the chime), every fifth one through the relay,
//      with the picture feed paused now and then, the console's event
//      stream and the relay's connection dropped now and then, and the
//      console's certificate changed for a minute at two thirds of the run;
//      every minute the resident memory, threads, file descriptors, CPU
//      time and the heaps of the memory allocator's per-thread arenas;
//  (c) a minute of idle after the run, once every popup has closed: CPU
//      time, resident memory, threads and descriptors against (a).
//
// All three run once with full popups and once with miniatures, each with
// a fresh start of the application; the idle CPU of each layout is printed
// after its run and side by side at the end.
//
// A plain executable that prints its figures. Run it in the private
// namespaces of the end-to-end tests:
//   app/Nevrel/Tests/E2e/in-private-network.sh build/app/Nevrel/Benchmarks/NevrelSoakBenchmark [minutes]
// (default 20 minutes of events in each layout). NEVREL_E2E_APP names another build of the
// application to measure (for figures of two builds side by side);
// NEVREL_SOAK_HOLD=<seconds> keeps it running idle that long after the
// figures, for a look with perf, strace or gdb (its process id is printed;
// SIGTERM or Ctrl+C ends the benchmark and everything it started in order);
// GLIBC_TUNABLES is handed on to it, to compare settings of the memory
// allocator.

#include "BenchmarkClip.h"
#include "RoadSandbox.h"
#include "Support/PrivateSoundServer.h"
#include "Support/RelayTestServer.h"

#include "Models/WebhookMapping.h"

#include "RtspTestSource.h"
#include "TestEventLoop.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcessEnvironment>
#include <QRandomGenerator>
#include <QSet>
#include <QTimer>
#include <QWebSocket>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

namespace {

constexpr double mebibyte = 1048576.0;
// Event spacing; a popup closes four seconds after its camera's last event.
constexpr int eventIntervalMs = 1500;
constexpr double autoCloseSeconds = 4;
constexpr int pauseEveryMs = 3 * 60 * 1000;
constexpr int pauseLengthMs = 15 * 1000;
constexpr int dropStreamEveryMs = 4 * 60 * 1000;
constexpr int dropRelayEveryMs = 5 * 60 * 1000;
// The relay pings; without one for 100 s the application connects anew.
constexpr int relayPingEveryMs = 30 * 1000;
constexpr int certificateChangeMs = 60 * 1000;
constexpr int idleMeasureMs = 60 * 1000;

// Set by SIGTERM and SIGINT: the benchmark ends, and with it everything it
// started.
volatile std::sig_atomic_t interrupted = 0;

void interrupt(int)
{
    interrupted = 1;
}

bool fail(const QString& what, const AppSession* session = nullptr)
{
    std::fprintf(stderr, "SoakBenchmark: %s\n", qPrintable(what));
    if (session)
        std::fprintf(stderr, "%s\n", qPrintable(session->diagnostics()));
    return false;
}

// What /proc tells of the application.
struct ProcessFigures {
    double cpuSeconds = 0;
    double residentMiB = 0;
    int threads = 0;
    int descriptors = 0;
    // The heaps glibc's malloc makes for its per-thread arenas: anonymous
    // mappings inside 64 MiB-aligned blocks of 64 MiB.
    int arenaHeaps = 0;
    double arenaResidentMiB = 0;
};

ProcessFigures readFigures(qint64 pid)
{
    ProcessFigures figures;
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (stat.open(QIODevice::ReadOnly)) {
        // After the command's closing parenthesis: state is field 3, utime 14, stime 15.
        const QByteArray line = stat.readAll();
        const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
        if (fields.size() > 12)
            figures.cpuSeconds =
                double(fields[11].toLongLong() + fields[12].toLongLong()) / double(sysconf(_SC_CLK_TCK));
    }
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (status.open(QIODevice::ReadOnly)) {
        for (const QByteArray& line : status.readAll().split('\n')) {
            const QList<QByteArray> parts = line.simplified().split(' ');
            if (parts.size() >= 2 && parts[0] == "Threads:")
                figures.threads = parts[1].toInt();
            if (parts.size() >= 2 && parts[0] == "VmRSS:")
                figures.residentMiB = double(parts[1].toLongLong()) / 1024.0;
        }
    }
    figures.descriptors = int(QDir(QStringLiteral("/proc/%1/fd").arg(pid))
                                  .entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::System)
                                  .size());
    QFile smaps(QStringLiteral("/proc/%1/smaps").arg(pid));
    if (smaps.open(QIODevice::ReadOnly)) {
        constexpr quint64 heapSize = 64ull << 20;
        quint64 start = 0;
        quint64 end = 0;
        bool anonymous = false;
        QSet<quint64> heaps;
        for (const QByteArray& line : smaps.readAll().split('\n')) {
            const QList<QByteArray> parts = line.simplified().split(' ');
            if (parts.isEmpty())
                continue;
            if (parts[0].contains('-') && parts.size() >= 5) {
                const QList<QByteArray> range = parts[0].split('-');
                start = range.value(0).toULongLong(nullptr, 16);
                end = range.value(1).toULongLong(nullptr, 16);
                // An anonymous mapping has no name after the inode.
                anonymous = parts.size() == 5;
            } else if (parts[0] == "Rss:" && anonymous && end - start <= heapSize) {
                const quint64 block = start & ~(heapSize - 1);
                if (end <= block + heapSize && (start == block || heaps.contains(block))) {
                    heaps.insert(block);
                    figures.arenaResidentMiB += double(parts.value(1).toLongLong()) / 1024.0;
                }
            }
        }
        figures.arenaHeaps = int(heaps.size());
    }
    return figures;
}

// `cpuSeconds`: the CPU time of the last minute.
void printFigures(const char* when, double minutes, const ProcessFigures& figures, double cpuSeconds, int events,
                  int popups)
{
    std::printf("%-8s %5.1f min  resident %6.1f MiB  arena heaps %2d (%5.1f MiB)  threads %3d  fds %3d  "
                "CPU %5.1f s/min  events %5d  popups %4d\n",
                when, minutes, figures.residentMiB, figures.arenaHeaps, figures.arenaResidentMiB, figures.threads,
                figures.descriptors, cpuSeconds, events, popups);
    std::fflush(stdout);
}

// CPU seconds the application used in a minute of idle.
double idleCpu(AppSession& session)
{
    const double before = readFigures(session.app().pid()).cpuSeconds;
    TestEventLoop::spin(idleMeasureMs);
    return readFigures(session.app().pid()).cpuSeconds - before;
}

WebhookMapping entry(const QString& camera, bool sound, bool relay)
{
    WebhookMapping mapping;
    mapping.webhookId = camera;
    mapping.label = camera;
    mapping.protectCameraId = camera;
    mapping.triggers = {TriggerKind::motion};
    mapping.webhookTriggerEnabled = relay;
    mapping.chimeOnOpen = true;
    mapping.soundEnabled = sound;
    return mapping;
}

} // namespace

int main(int argc, char** argv)
{
    const double minutes = argc > 1 ? std::atof(argv[1]) : 20;
    std::signal(SIGTERM, interrupt);
    std::signal(SIGINT, interrupt);
    TestEventLoop::ensureApplication();
    if (const std::optional<QString> reason = RoadSandbox::unavailableReason())
        return fail(*reason), 1;
    const QString clip = BenchmarkClip::ensure720p();
    if (clip.isEmpty())
        return fail(QStringLiteral("could not make the 720p clip")), 1;

    PrivateSoundServer sound(PrivateSoundServer::Kind::pulseAudio);
    if (!sound.isRunning() || !sound.addSpeaker(QStringLiteral("speaker")))
        return fail(QStringLiteral("sound server: ") + sound.error()), 1;
    // A desktop with a tray, where nothing of the program shows until an
    // event comes (without one its status panel opens at the start).
    RoadSandbox sandbox;
    QString error;
    QJsonObject withRelay;
    if (!sandbox.start({.liveStream = true, .clip = clip, .trayHost = true, .relay = true}, &error) ||
        !sandbox.addRelay(&withRelay, &error))
        return fail(QStringLiteral("sandbox: ") + error), 1;
    AppSession& session = sandbox.session();
    LoopbackConsole& console = sandbox.console();
    RtspTestSource& rtsp = sandbox.rtsp();
    RelayTestServer& relay = sandbox.relay();

    struct Camera {
        QString id;
        QString path;
        bool sound;
        bool relay;
    };
    const QList<Camera> cameras{{QStringLiteral("cam-1"), QStringLiteral("/clip"), false, false},
                                {QStringLiteral("cam-2"), QStringLiteral("/clip"), false, true},
                                {QStringLiteral("cam-3"), QStringLiteral("/h264"), false, false},
                                {QStringLiteral("cam-4"), QStringLiteral("/h264-audio"), true, true}};
    QList<LoopbackConsole::Camera> served;
    QJsonArray mappings;
    for (const Camera& camera : cameras) {
        served.append({camera.id, camera.id, rtsp.url(camera.path), {}});
        mappings.append(
            QJsonDocument::fromJson(entry(camera.id, camera.sound, camera.relay).toJson().value_or(QByteArray()))
                .object());
    }
    console.setCameras(served);
    struct LayoutIdle {
        QString layout;
        double fresh = 0;
        double after = 0;
    };
    QList<LayoutIdle> idle;
    // One run in a layout, from the start of the application to its idle
    // minute after the run; the application ends with it.
    const auto soak = [&](const QString& layout) -> int {
        QJsonObject more = withRelay;
        more.insert(QStringLiteral("showAllActiveCameras"), true);
        more.insert(QStringLiteral("popupLayoutMode"), layout);
        more.insert(QStringLiteral("autoCloseTimeout"), autoCloseSeconds);
        const QJsonObject configuration = sandbox.configured(mappings, more);
        QProcessEnvironment environment;
        environment.insert(QStringLiteral("PULSE_SERVER"), qEnvironmentVariable("PULSE_SERVER"));
        if (qEnvironmentVariableIsSet("GLIBC_TUNABLES"))
            environment.insert(QStringLiteral("GLIBC_TUNABLES"), qEnvironmentVariable("GLIBC_TUNABLES"));
        const int relayConnectionsBefore = relay.connectionCount();
        if (!session.seed(configuration, &error) || !session.launch(&error, environment))
            return fail(error), 1;
        if (!session.waitFor([&] {
                return console.openEventSockets() == 1 && relay.connectionCount() == relayConnectionsBefore + 1;
            }))
            return fail(QStringLiteral("no event stream or relay connection"), &session), 1;
        // The relay pings its connection the whole time, as the real one does.
        QTimer relayPings;
        QObject::connect(&relayPings, &QTimer::timeout, [&] {
            const int last = relay.connectionCount() - 1;
            if (last >= 0 && !relay.connection(last).closed)
                relay.ping(last);
        });
        relayPings.start(relayPingEveryMs);
        relay.ping(relayConnectionsBefore);
        // The pointer away from the popups: resting on one would hold it open.
        session.display().moveTo(QPoint(5, 1075));
        const qint64 pid = session.app().pid();
        std::printf("\nLayout %s: application process %lld\n", qPrintable(layout), pid);

        // (a) Idle after the start, once it has settled.
        TestEventLoop::spin(10000);
        const int handshakesBeforeFresh = console.server().completedHandshakes();
        const double freshIdleCpu = idleCpu(session);
        const int freshHandshakes = console.server().completedHandshakes() - handshakesBeforeFresh;
        const ProcessFigures fresh = readFigures(pid);
        printFigures("fresh", 0, fresh, freshIdleCpu, 0, 0);

        // (b) The run.
        QElapsedTimer clock;
        clock.start();
        const qint64 runMs = qint64(minutes * 60000);
        int events = 0;
        QSet<quint32> popups;
        qint64 nextEvent = 0;
        qint64 nextPause = pauseEveryMs;
        qint64 resumeAt = -1;
        qint64 nextDrop = dropStreamEveryMs;
        qint64 nextRelayDrop = dropRelayEveryMs;
        qint64 certificateChangeAt = runMs * 2 / 3;
        qint64 certificateBackAt = -1;
        const TestCertificate consoleCertificate = console.server().certificate();
        // The relay's current connection, once its first ping was answered.
        const auto relayConnection = [&]() -> std::optional<int> {
            const int last = relay.connectionCount() - 1;
            if (last < 0 || relay.connection(last).closed || relay.connection(last).received.isEmpty())
                return std::nullopt;
            return last;
        };
        // Drops the console's event sockets, as when the console restarts.
        const auto dropEventStream = [&] {
            for (QWebSocket* socket : console.server().webSockets()) {
                if (socket)
                    socket->abort();
            }
        };
        qint64 nextReport = 60000;
        double lastCpu = readFigures(pid).cpuSeconds;
        std::optional<ProcessFigures> warm;
        double warmMinutes = 0;
        while (clock.elapsed() < runMs) {
            if (interrupted)
                return fail(QStringLiteral("interrupted")), 1;
            if (!session.app().isRunning())
                return fail(QStringLiteral("the application ended"), &session), 1;
            const qint64 now = clock.elapsed();
            if (now >= nextEvent) {
                const Camera& camera = cameras[int(QRandomGenerator::global()->bounded(int(cameras.size())))];
                const std::optional<int> relayed = relayConnection();
                if (camera.relay && relayed && events % 5 == 0) {
                    relay.sendText(
                        *relayed,
                        QStringLiteral(R"({"type":"trigger","webhookId":"%1","alarmName":"Soak"})").arg(camera.id));
                } else {
                    console.sendEvent(camera.id, QStringLiteral("motion"));
                }
                ++events;
                nextEvent = now + eventIntervalMs;
            }
            if (now >= nextPause) {
                rtsp.pauseFeed();
                resumeAt = now + pauseLengthMs;
                nextPause = now + pauseEveryMs;
            }
            if (resumeAt >= 0 && now >= resumeAt) {
                rtsp.resumeFeed();
                resumeAt = -1;
            }
            if (now >= nextDrop) {
                dropEventStream();
                nextDrop = now + dropStreamEveryMs;
            }
            if (now >= nextRelayDrop) {
                if (const std::optional<int> connection = relayConnection())
                    relay.close(*connection);
                nextRelayDrop = now + dropRelayEveryMs;
            }
            if (certificateChangeAt >= 0 && now >= certificateChangeAt) {
                // The console shows another certificate for a minute: the
                // application refuses it and tries again until the pinned
                // one is back.
                console.server().setCertificate(TestCertificate::generate());
                dropEventStream();
                certificateChangeAt = -1;
                certificateBackAt = now + certificateChangeMs;
            }
            if (certificateBackAt >= 0 && now >= certificateBackAt) {
                console.server().setCertificate(consoleCertificate);
                certificateBackAt = -1;
            }
            for (const ScreenWindow& panel : session.display().mappedPanels())
                popups.insert(panel.id);
            if (now >= nextReport) {
                const ProcessFigures figures = readFigures(pid);
                printFigures("running", double(now) / 60000, figures, figures.cpuSeconds - lastCpu, events,
                             int(popups.size()));
                lastCpu = figures.cpuSeconds;
                // Warmed up after a third of the run.
                if (!warm && now >= runMs / 3) {
                    warm = figures;
                    warmMinutes = double(now) / 60000;
                }
                nextReport += 60000;
            }
            TestEventLoop::spin(100);
        }
        if (resumeAt >= 0)
            rtsp.resumeFeed();
        if (certificateBackAt >= 0)
            console.server().setCertificate(consoleCertificate);

        // (c) Idle after the run: every popup closed and its stream ended.
        if (!session.waitFor([&] { return session.display().mappedPanels().isEmpty(); }, 60000))
            return fail(QStringLiteral("popups stayed open after the run"), &session), 1;
        TestEventLoop::spin(10000);
        const int handshakesBeforeAfter = console.server().completedHandshakes();
        const double afterIdleCpu = idleCpu(session);
        const int afterHandshakes = console.server().completedHandshakes() - handshakesBeforeAfter;
        // Read after the idle minute: worker pools end their idle threads
        // after half a minute.
        const ProcessFigures after = readFigures(pid);
        printFigures("after", minutes, after, afterIdleCpu, events, int(popups.size()));

        std::printf("\nSoak of %g minutes in the %s layout: %d events, %d popups\n", minutes, qPrintable(layout),
                    events, int(popups.size()));
        if (warm) {
            std::printf("Resident memory: %.1f MiB fresh, %.1f MiB warmed up (%.0f min), %.1f MiB at the end: "
                        "%+.1f MiB after warm-up\n",
                        fresh.residentMiB, warm->residentMiB, warmMinutes, after.residentMiB,
                        after.residentMiB - warm->residentMiB);
        }
        std::printf("Arena heaps: %d (%.1f MiB) fresh, %d (%.1f MiB) at the end\n", fresh.arenaHeaps,
                    fresh.arenaResidentMiB, after.arenaHeaps, after.arenaResidentMiB);
        std::printf("Threads: %d fresh, %d at the end; file descriptors: %d fresh, %d at the end\n", fresh.threads,
                    after.threads, fresh.descriptors, after.descriptors);
        std::printf("Idle CPU in the %s layout: %.2f s a minute fresh, %.2f s a minute after the run (connections to "
                    "the console in that minute: %d fresh, %d after)\n",
                    qPrintable(layout), freshIdleCpu, afterIdleCpu, freshHandshakes, afterHandshakes);
        std::fflush(stdout);
        idle.append({layout, freshIdleCpu, afterIdleCpu});
        return 0;
    };
    for (const QString& layout : {QStringLiteral("full"), QStringLiteral("miniature")}) {
        const int failed = soak(layout);
        if (failed != 0)
            return failed;
        if (layout != QStringLiteral("miniature"))
            session.quit();
    }
    std::printf("\nIdle CPU, s a minute (fresh / after the run):");
    for (const LayoutIdle& layout : idle)
        std::printf("  %s %.2f / %.2f", qPrintable(layout.layout), layout.fresh, layout.after);
    std::printf("\n");
    double load = 0;
    if (getloadavg(&load, 1) == 1)
        std::printf("Load average at the end: %.2f\n", load);
    if (const int hold = qEnvironmentVariableIntValue("NEVREL_SOAK_HOLD"); hold > 0) {
        std::printf("Holding the application idle for %d s\n", hold);
        std::fflush(stdout);
        TestEventLoop::waitUntil([] { return interrupted != 0; }, hold * 1000);
    }
    return 0;
}
