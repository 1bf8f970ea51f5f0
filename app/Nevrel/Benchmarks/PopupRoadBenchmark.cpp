// The road from an event to a popup, measured on the real application in a
// sandbox of its own (private X server, bus, keyring; loopback console and
// RTSP source):
//
//  (a) from the event frame leaving the loopback console to the popup
//      window mapped on the X server, and
//  (b) to its first video picture on screen (colour in the screen's
//      pixels of its video area, also while the popup still fades the
//      picture in), 20 events each;
//  (c) the same player's own time from `play` to the first picture on
//      screen, on the same stream, in a plain window of a helper process
//      (the anchor of (b));
//  (b') (a) to (c) again with the desktop's animations switched off, where
//      a miniature appears in place at its first picture instead of
//      sliding in from the screen edge: the road without that motion;
//  (d) the memory of the application idle after its start, and with four
//      popups playing a 720p stream: resident (Rss, which counts every
//      shared library page it maps), proportional (Pss) and private, from
//      its smaps_rollup; it checks idle proportional <= 45 MB and four
//      popups resident <= 150 MB and ends with status 2 when one is over.
//
// A plain executable that prints its figures. Run it in the private
// namespaces of the end-to-end tests:
//   app/Nevrel/Tests/E2e/in-private-network.sh build/app/Nevrel/Benchmarks/NevrelPopupRoadBenchmark
// NEVREL_E2E_APP names another build of the application to measure (for
// figures of two builds side by side).

#include "BenchmarkClip.h"
#include "RoadSandbox.h"
#include "VideoProbe.h"

#include "Media/DecodeThreads.h"
#include "Media/FfmpegVideoPlayer.h"
#include "Models/WebhookMapping.h"
#include "Platform/DesktopReduceMotion.h"
#include "Platform/QtTimers.h"
#include "Services/Tunnel/Controller/TunnelController.h"
#include "Services/Tunnel/Router/ConnectionRouter.h"
#include "Views/Video/LiveVideoView.h"

#include "RtspTestSource.h"
#include "ScreenGrab.h"
#include "TestEventLoop.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QSocketNotifier>
#include <QTextStream>
#include <QWindow>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

namespace {

constexpr int events = 20;
constexpr QSize popupSize(806, 454);

double median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

double worst(const std::vector<double>& values)
{
    return values.empty() ? 0 : *std::max_element(values.begin(), values.end());
}

// --- The helper process: the player alone in a plain window ---------------

// Reads commands from standard input: "NEW" shows a fresh window with a
// live video view and answers "READY <window id>" once it is on screen;
// "PLAY <url>" starts the view's playback; "STOP" ends it and hides the
// window; "QUIT" ends.
int plainPlayer(int argc, char** argv)
{
    QApplication application(argc, argv);
    ConnectionRouter router;
    TunnelController tunnel;
    DecodeThreads threads;
    QtTimers timers;
    std::unique_ptr<QWidget> window;
    LiveVideoView* view = nullptr;
    QTextStream out(stdout);
    QSocketNotifier input(0, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        std::string line;
        if (!std::getline(std::cin, line) || line == "QUIT") {
            QCoreApplication::quit();
            return;
        }
        if (line == "NEW") {
            if (view)
                view->stop();
            window = std::make_unique<QWidget>();
            window->resize(popupSize);
            view = new LiveVideoView(
                router, tunnel, [&threads] { return std::make_unique<FfmpegVideoPlayer>(threads); }, timers,
                window.get());
            view->resize(popupSize);
            window->show();
            TestEventLoop::waitUntil([&] { return window->windowHandle() && window->windowHandle()->isExposed(); });
            out << "READY " << window->winId() << Qt::endl;
        } else if (line == "STOP" && view) {
            view->stop();
            window->hide();
            out << "STOPPED" << Qt::endl;
        } else if (line.rfind("PLAY ", 0) == 0 && view) {
            view->stream().play(QString::fromStdString(line.substr(5)), false, [] {});
        }
    });
    return QApplication::exec();
}

// --- The measuring side ----------------------------------------------------

WebhookMapping entry(const QString& cameraId)
{
    WebhookMapping mapping;
    mapping.webhookId = cameraId;
    mapping.label = cameraId;
    mapping.protectCameraId = cameraId;
    mapping.triggers = {TriggerKind::motion};
    mapping.webhookTriggerEnabled = false;
    return mapping;
}

bool fail(const QString& what, const AppSession* session = nullptr)
{
    std::fprintf(stderr, "PopupRoadBenchmark: %s\n", qPrintable(what));
    if (session)
        std::fprintf(stderr, "%s\n", qPrintable(session->diagnostics()));
    return false;
}

// Whether the desktop asks for animations (GNOME's "enable-animations").
enum class DesktopMotion { on, reduced };

// The sandbox's desktop settings, as a settings file the application reads
// through GSettings' file backend.
bool reduceDesktopMotion(AppSession& session, QProcessEnvironment& environment, QString* error)
{
    const QString folder = session.sandbox().configHome() + QStringLiteral("/glib-2.0/settings");
    QFile file(folder + QStringLiteral("/keyfile"));
    if (!QDir().mkpath(folder) || !file.open(QIODevice::WriteOnly)) {
        *error = QStringLiteral("could not write the desktop settings");
        return false;
    }
    // The file backend keeps a schema's keys under its path: dots become slashes.
    QString schemaPath = DesktopReduceMotion::schema;
    schemaPath.replace(u'.', u'/');
    file.write(QStringLiteral("[%1]\n%2=false\n").arg(schemaPath, DesktopReduceMotion::key).toUtf8());
    environment.insert(QStringLiteral("GSETTINGS_BACKEND"), QStringLiteral("keyfile"));
    return true;
}

// Starts the sandbox, its RTSP source serving `clip` too, and the
// application with these camera entries; the console serves them all with
// the source's `mount`.
bool start(RoadSandbox& sandbox, const QString& clip, const QStringList& cameras, const QString& mount, bool sideBySide,
           DesktopMotion motion = DesktopMotion::on)
{
    QString error;
    if (!sandbox.start({.liveStream = true, .clip = clip}, &error))
        return fail(error);
    QList<RoadSandbox::Camera> served;
    QJsonArray mappings;
    for (const QString& camera : cameras) {
        served.append({camera, camera, {}});
        mappings.append(QJsonDocument::fromJson(entry(camera).toJson().value_or(QByteArray())).object());
    }
    sandbox.console().setCameras(RoadSandbox::served(served, sandbox.rtsp().url(mount)));
    AppSession& session = sandbox.session();
    QProcessEnvironment environment;
    if (!session.seed(sandbox.configured(mappings, {{QStringLiteral("showAllActiveCameras"), sideBySide}}), &error) ||
        (motion == DesktopMotion::reduced && !reduceDesktopMotion(session, environment, &error)) ||
        !session.launch(&error, environment))
        return fail(error);
    if (!sandbox.eventStreamOpen())
        return fail(QStringLiteral("no event stream"), &session);
    return true;
}

// Polls the screen as fast as it can until `done`; the time it held, in ms
// on `clock`, or a negative value after the time-out.
template <typename Done>
double pollUntil(const QElapsedTimer& clock, Done done, int timeoutMs = 20000)
{
    while (clock.elapsed() < timeoutMs) {
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        if (done())
            return double(clock.nsecsElapsed()) / 1e6;
    }
    return -1;
}

constexpr double megabyte = 1048576.0;
// Limits the figures are checked against.
constexpr double idleProportionalLimitMB = 45;
constexpr double fourPopupsResidentLimitMB = 150;

void printMemory(const char* what, const RunningApp::Memory& memory)
{
    std::printf("Memory %s: resident %.1f MB, proportional %.1f MB, private %.1f MB (dirty %.1f MB)\n", what,
                double(memory.resident) / megabyte, double(memory.proportional) / megabyte,
                double(memory.privateBytes) / megabyte, double(memory.privateDirty) / megabyte);
}

// Prints the check of `value` against `limit` (both in MB); whether it holds.
bool checkLimit(const char* what, double value, double limit)
{
    const bool holds = value > 0 && value <= limit;
    std::printf("  %-40s %6.1f MB  limit %.0f MB  %s\n", what, value, limit, holds ? "ok" : "OVER");
    return holds;
}

// The RTSP source builds a pipeline for each client and takes it down when
// the client goes; a stream opened while it is still at the last one's end
// waits for that. Each start, an event's popup as a plain play, waits until
// the last client is gone, so neither pays for the other's end.
bool waitUntilSourceIdle(RtspTestSource& source)
{
    return TestEventLoop::waitUntil([&] { return source.openClientCount() == 0; }, 10000);
}

struct RoadFigures {
    std::vector<double> mappedMs;
    std::vector<double> pictureMs;
    std::vector<double> plainPictureMs;
    double firstMappedMs = 0;
    double firstPictureMs = 0;
    RunningApp::Memory idle;
};

// The player alone, in a helper process on the same screen.
class PlainPlayer {
public:
    PlainPlayer(const QProcessEnvironment& environment, const char* self)
    {
        m_process.setProcessEnvironment(environment);
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(QString::fromLocal8Bit(self), {QStringLiteral("--plain-player")});
    }
    ~PlainPlayer()
    {
        m_process.write("QUIT\n");
        if (!m_process.waitForFinished(10000))
            m_process.kill();
    }

    // Play → first picture on screen, in ms; negative on failure.
    double measure(SandboxDisplay& display, RtspTestSource& source, const QString& stream)
    {
        m_process.write("NEW\n");
        const QByteArray ready = answer();
        const quint32 id = ready.split(' ').value(1).toUInt();
        std::optional<ScreenWindow> window;
        for (const ScreenWindow& candidate : display.mappedWindows()) {
            if (candidate.id == id)
                window = candidate;
        }
        if (!window || !waitUntilSourceIdle(source))
            return -1;
        QElapsedTimer clock;
        clock.start();
        m_process.write("PLAY " + stream.toUtf8() + "\n");
        const double picture = pollUntil(clock, [&] { return VideoProbe::showsPicture(display.grab(window->frame)); });
        m_process.write("STOP\n");
        answer();
        return picture;
    }

private:
    QByteArray answer()
    {
        QByteArray line;
        TestEventLoop::waitUntil(
            [&] {
                line += m_process.readAllStandardOutput();
                return line.contains('\n');
            },
            20000);
        return line.trimmed();
    }

    QProcess m_process;
};

// Events and plain plays take turns, so a change in the machine's load
// hits both alike; each popup is closed (its close button) before the
// plain player plays.
bool measureRoad(const QString& clip, RoadFigures& figures, const char* self, DesktopMotion motion)
{
    RoadSandbox sandbox;
    const QString live = QStringLiteral("/h264");
    if (!start(sandbox, clip, {QStringLiteral("cam-a"), QStringLiteral("cam-b")}, live, false, motion))
        return false;
    AppSession& session = sandbox.session();
    LoopbackConsole& console = sandbox.console();
    RtspTestSource& source = sandbox.rtsp();
    const QString stream = source.url(live);
    PlainPlayer plain(session.sandbox().environment(), self);
    TestEventLoop::spin(3000);
    figures.idle = session.app().memory();

    QList<quint32> seen;
    for (int i = 0; i <= events; ++i) {
        const QString camera = i % 2 ? QStringLiteral("cam-b") : QStringLiteral("cam-a");
        std::optional<ScreenWindow> popup;
        if (!waitUntilSourceIdle(source))
            return fail(QStringLiteral("event %1: the RTSP source kept a client").arg(i), &session);
        QElapsedTimer clock;
        clock.start();
        console.sendEvent(camera, QStringLiteral("motion"));
        const double mapped = pollUntil(clock, [&] {
            for (const ScreenWindow& panel : session.display().mappedPanels()) {
                if (!seen.contains(panel.id)) {
                    popup = panel;
                    return true;
                }
            }
            return false;
        });
        if (mapped < 0 || !popup)
            return fail(QStringLiteral("event %1: no popup").arg(i), &session);
        seen.append(popup->id);
        // The popup may still move into place: its frame is read anew.
        auto popupShows = [&](bool (*probe)(const QImage&)) {
            for (const ScreenWindow& panel : session.display().mappedPanels()) {
                if (panel.id == popup->id) {
                    popup = panel;
                    return probe(session.grab(panel));
                }
            }
            return false;
        };
        const double picture = pollUntil(clock, [&] { return popupShows(&VideoProbe::showsPicture); });
        if (picture < 0)
            return fail(QStringLiteral("event %1: no picture").arg(i), &session);
        if (i == 0) {
            // The first event also fetches the stream address from the
            // console; reported on its own.
            figures.firstMappedMs = mapped;
            figures.firstPictureMs = picture;
        } else {
            figures.mappedMs.push_back(mapped);
            figures.pictureMs.push_back(picture);
        }
        // Closed with its close button (top right), which shows only while
        // the pointer rests on the popup: the pointer moves there first. On
        // a busy machine the button may show after the click: it clicks again.
        auto closed = [&] {
            const QList<ScreenWindow> panels = session.display().mappedPanels();
            return std::none_of(panels.begin(), panels.end(),
                                [&](const ScreenWindow& panel) { return panel.id == popup->id; });
        };
        bool gone = false;
        for (int attempt = 0; attempt < 4 && !gone; ++attempt) {
            QProcess pointer;
            pointer.setProcessEnvironment(session.sandbox().environment());
            pointer.start(QStringLiteral("xdotool"),
                          {QStringLiteral("mousemove"), QString::number(popup->frame.right() - 22),
                           QString::number(popup->frame.top() + 22), QStringLiteral("sleep"), QStringLiteral("0.6"),
                           QStringLiteral("click"), QStringLiteral("1")});
            pointer.waitForFinished();
            gone = session.waitFor(closed, 4000);
        }
        if (!gone)
            return fail(QStringLiteral("event %1: the popup did not close").arg(i), &session);
        if (i > 0) {
            const double plainPicture = plain.measure(session.display(), source, stream);
            if (plainPicture < 0)
                return fail(QStringLiteral("plain player: no picture"));
            figures.plainPictureMs.push_back(plainPicture);
        }
    }
    return true;
}

bool measureFourPopups(const QString& clip, RunningApp::Memory& memory)
{
    RoadSandbox sandbox;
    const QStringList cameras{QStringLiteral("cam-1"), QStringLiteral("cam-2"), QStringLiteral("cam-3"),
                              QStringLiteral("cam-4")};
    if (!start(sandbox, clip, cameras, QStringLiteral("/clip"), true))
        return false;
    AppSession& session = sandbox.session();
    LoopbackConsole& console = sandbox.console();
    for (const QString& camera : cameras)
        console.sendEvent(camera, QStringLiteral("motion"));
    QList<ScreenWindow> panels;
    if (!session.waitFor([&] {
            panels = session.display().mappedPanels();
            if (panels.size() != 4)
                return false;
            for (const ScreenWindow& panel : panels) {
                if (ScreenGrab::distinctColours(session.grab(panel), VideoProbe::videoArea(session.grab(panel))) < 20)
                    return false;
            }
            return true;
        }))
        return fail(QStringLiteral("four popups with pictures"), &session);
    // Playing for a while: the decoders' buffers have filled.
    TestEventLoop::spin(5000);
    memory = session.app().memory();
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc > 1 && std::string(argv[1]) == "--plain-player")
        return plainPlayer(argc, argv);

    TestEventLoop::ensureApplication();
    if (const std::optional<QString> reason = RoadSandbox::unavailableReason()) {
        fail(*reason);
        return 1;
    }
    const QString clip = BenchmarkClip::ensure720p();
    if (clip.isEmpty()) {
        fail(QStringLiteral("could not make the 720p clip"));
        return 1;
    }
    RoadFigures road;
    RoadFigures still;
    RunningApp::Memory fourPopups;
    if (!measureRoad(clip, road, argv[0], DesktopMotion::on) ||
        !measureRoad(clip, still, argv[0], DesktopMotion::reduced) || !measureFourPopups(clip, fourPopups))
        return 1;
    const std::vector<double>& plain = road.plainPictureMs;
    const std::vector<double>& stillPlain = still.plainPictureMs;

    std::printf("Event -> popup mapped (%d events): median %.1f ms, worst %.1f ms (goal <= 50 ms)\n",
                int(road.mappedMs.size()), median(road.mappedMs), worst(road.mappedMs));
    std::printf("Event -> first picture on screen: median %.1f ms, worst %.1f ms\n", median(road.pictureMs),
                worst(road.pictureMs));
    std::printf("Plain player play -> first picture on screen (%d runs): median %.1f ms, worst %.1f ms\n",
                int(plain.size()), median(plain), worst(plain));
    std::printf("Road / plain player, first picture (medians): %.2f x (goal <= 1.05 x)\n",
                median(plain) > 0 ? median(road.pictureMs) / median(plain) : 0.0);
    std::printf("Road / plain player, first picture (worst): %.2f x (goal <= 1.25 x)\n",
                worst(plain) > 0 ? worst(road.pictureMs) / worst(plain) : 0.0);
    std::printf("First event (stream address fetched from the console too): mapped %.1f ms, picture %.1f ms\n",
                road.firstMappedMs, road.firstPictureMs);
    std::printf("Desktop animations off (the miniature appears in place, the picture still fades in):\n");
    std::printf("  event -> first picture on screen: median %.1f ms, worst %.1f ms; plain player median %.1f ms, "
                "worst %.1f ms\n",
                median(still.pictureMs), worst(still.pictureMs), median(stillPlain), worst(stillPlain));
    std::printf("  road / plain player, first picture: medians %.2f x, worst %.2f x\n",
                median(stillPlain) > 0 ? median(still.pictureMs) / median(stillPlain) : 0.0,
                worst(stillPlain) > 0 ? worst(still.pictureMs) / worst(stillPlain) : 0.0);
    printMemory("idle after start", road.idle);
    printMemory("with four 720p popups", fourPopups);
    const bool idleHolds =
        checkLimit("idle, proportional", double(road.idle.proportional) / megabyte, idleProportionalLimitMB);
    const bool fourHold =
        checkLimit("four 720p popups, resident", double(fourPopups.resident) / megabyte, fourPopupsResidentLimitMB);
    double load = 0;
    if (getloadavg(&load, 1) == 1)
        std::printf("Load average at the end: %.2f\n", load);
    return idleHolds && fourHold ? 0 : 2;
}
