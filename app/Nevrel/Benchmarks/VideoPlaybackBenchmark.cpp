// How the live video compares with FFmpeg's command-line tool on the same
// loopback RTSP source serving a 60 s 1080p30 H.264 clip:
//
//  (a) time from `play` to the first painted picture, against
//      `ffmpeg -rtsp_transport tcp -i URL -frames:v 1 -f null -`;
//  (b) CPU seconds to play the whole clip, against
//      `ffmpeg -rtsp_transport tcp -i URL -f null -`.
//
// The clip is generated with ffmpeg on the first run and kept in the build
// folder. Run: build/app/Nevrel/Benchmarks/NevrelVideoBenchmark

#include "Media/DecodeThreads.h"
#include "Media/FfmpegVideoPlayer.h"
#include "Platform/QtTimers.h"
#include "Services/Tunnel/Controller/TunnelController.h"
#include "Services/Tunnel/Router/ConnectionRouter.h"
#include "Views/Video/LiveVideoView.h"

#include "RtspTestSource.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QProcess>
#include <QTimer>
#include <QWidget>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <memory>
#include <optional>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <vector>

extern char** environ;

static constexpr int firstFrameRuns = 10;
static constexpr int clipSeconds = 60;
// The CPU runs take turns, so that a change in the machine's load hits
// both sides alike; each side's median counts.
static constexpr int cpuRounds = 3;

struct Results {
    std::vector<double> nevrelPaintedMs;
    std::vector<double> nevrelReportedMs;
    std::vector<double> ffmpegFirstFrameMs;
    std::vector<double> ffmpegStartupMs;
    std::vector<double> nevrelPopupCpu;
    std::vector<double> nevrelFullSizeCpu;
    // The GUI thread's CPU seconds per second of playback.
    std::vector<double> popupGuiShare;
    std::vector<double> fullSizeGuiShare;
    std::vector<double> ffmpegCpu;
};
static Results results;
static RtspTestSource* source = nullptr;

static void spin(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// Runs the event loop until `condition` holds. It sleeps in the event loop
// between checks, so waiting costs no CPU of its own.
template <typename Condition>
static bool spinUntil(Condition condition, int timeoutMs, int checkEveryMs = 1)
{
    QElapsedTimer timer;
    timer.start();
    QEventLoop loop;
    QTimer check;
    check.setTimerType(Qt::PreciseTimer);
    QObject::connect(&check, &QTimer::timeout, &loop, [&] {
        if (condition() || timer.elapsed() > timeoutMs)
            loop.quit();
    });
    check.start(checkEveryMs);
    if (!condition())
        loop.exec();
    return condition();
}

static double median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

static double loadAverage()
{
    double load = 0;
    return getloadavg(&load, 1) == 1 ? load : -1;
}

static double processCpuSeconds(int who)
{
    rusage usage{};
    getrusage(who, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Runs a program to its end; its wall time and CPU seconds.
struct ChildRun {
    bool ok = false;
    double wallMs = 0;
    double cpuSeconds = 0;
};

static ChildRun runChild(const QStringList& arguments)
{
    std::vector<QByteArray> storage;
    for (const QString& argument : arguments)
        storage.push_back(argument.toLocal8Bit());
    std::vector<char*> argv;
    for (QByteArray& argument : storage)
        argv.push_back(argument.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    ChildRun run;
    QElapsedTimer clock;
    clock.start();
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        return run;
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) != pid)
        return run;
    run.wallMs = double(clock.nsecsElapsed()) / 1e6;
    run.cpuSeconds = double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                     double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    run.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return run;
}

static QString clipURL()
{
    return source->url(QStringLiteral("/clip"));
}

// ffmpeg, quiet, with these arguments.
static QStringList ffmpeg(const QStringList& arguments)
{
    return QStringList{QStringLiteral("ffmpeg"), QStringLiteral("-hide_banner"), QStringLiteral("-nostdin"),
                       QStringLiteral("-loglevel"), QStringLiteral("error")} +
           arguments;
}

// ffmpeg reading the clip from the source, then these arguments.
static QStringList ffmpegOnClip(const QStringList& arguments)
{
    return ffmpeg(
        QStringList{QStringLiteral("-rtsp_transport"), QStringLiteral("tcp"), QStringLiteral("-i"), clipURL()} +
        arguments);
}

// A popup-like window with a live video view whose first painted picture
// is timed.
class TimedVideoView : public LiveVideoView {
public:
    TimedVideoView(FfmpegVideoPlayer** player, QWidget* parent)
        : LiveVideoView(
              router(), tunnel(),
              [player] {
                  auto made = std::make_unique<FfmpegVideoPlayer>(threads());
                  *player = made.get();
                  return made;
              },
              timers(), parent)
    {
    }

    // Direct route, no tunnel: the addresses play as they are.
    static ConnectionRouter& router()
    {
        static ConnectionRouter direct;
        return direct;
    }
    static TunnelController& tunnel()
    {
        static TunnelController none;
        return none;
    }
    static DecodeThreads& threads()
    {
        static DecodeThreads decoding;
        return decoding;
    }
    static Timers& timers()
    {
        static QtTimers qt;
        return qt;
    }

    std::optional<double> paintedMs;
    QElapsedTimer clock;
    FfmpegVideoPlayer* const* playerSlot = nullptr;

protected:
    void paintEvent(QPaintEvent* event) override
    {
        LiveVideoView::paintEvent(event);
        if (!paintedMs && playerSlot && *playerSlot && (*playerSlot)->statistics().displayedPictures > 0)
            paintedMs = double(clock.nsecsElapsed()) / 1e6;
    }
};

struct Popup {
    explicit Popup(QSize size)
    {
        window.resize(size);
        view = new TimedVideoView(&player, &window);
        view->playerSlot = &player;
        view->resize(size);
        window.show();
        spin(50);
    }
    ~Popup() { view->stop(); }

    QWidget window;
    TimedVideoView* view = nullptr;
    FfmpegVideoPlayer* player = nullptr;
};

static void BM_FirstPicture_Nevrel(benchmark::State& state)
{
    for (auto _ : state) {
        Popup popup(QSize(640, 360));
        std::optional<double> reportedMs;
        popup.view->clock.start();
        popup.view->stream().play(clipURL(), false,
                                  [&] { reportedMs = double(popup.view->clock.nsecsElapsed()) / 1e6; });
        if (!spinUntil([&] { return popup.view->paintedMs && reportedMs; }, 15000)) {
            state.SkipWithError("no picture");
            return;
        }
        state.SetIterationTime(*popup.view->paintedMs / 1000);
        results.nevrelPaintedMs.push_back(*popup.view->paintedMs);
        results.nevrelReportedMs.push_back(*reportedMs);
        popup.view->stop();
        spin(300);
    }
}

static void BM_FirstPicture_FfmpegAnchor(benchmark::State& state)
{
    for (auto _ : state) {
        const ChildRun run =
            runChild(ffmpegOnClip({QStringLiteral("-frames:v"), QStringLiteral("1"), QStringLiteral("-f"),
                                   QStringLiteral("null"), QStringLiteral("-")}));
        if (!run.ok) {
            state.SkipWithError("ffmpeg failed");
            return;
        }
        state.SetIterationTime(run.wallMs / 1000);
        results.ffmpegFirstFrameMs.push_back(run.wallMs);
        spin(300);
    }
}

// What the anchor spends before it touches the stream: starting the
// program and running a one-picture graph.
static void BM_FfmpegStartup(benchmark::State& state)
{
    for (auto _ : state) {
        const ChildRun run =
            runChild(ffmpeg({QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                             QStringLiteral("color=size=16x16"), QStringLiteral("-frames:v"), QStringLiteral("1"),
                             QStringLiteral("-f"), QStringLiteral("null"), QStringLiteral("-")}));
        state.SetIterationTime(run.wallMs / 1000);
        results.ffmpegStartupMs.push_back(run.wallMs);
    }
}

static void decodeWholeClip(benchmark::State& state, QSize viewSize, std::vector<double>& cpu,
                            std::vector<double>& guiShare)
{
    for (auto _ : state) {
        Popup popup(viewSize);
        const double before = processCpuSeconds(RUSAGE_SELF);
        const double mainBefore = processCpuSeconds(RUSAGE_THREAD);
        QElapsedTimer clock;
        clock.start();
        popup.view->stream().play(clipURL(), false, [] {});
        const bool ended = spinUntil(
            [&] {
                return popup.player && (popup.player->state() == VideoPlayerState::ended ||
                                        popup.player->state() == VideoPlayerState::error);
            },
            (clipSeconds + 30) * 1000, 250);
        const double seconds = processCpuSeconds(RUSAGE_SELF) - before;
        const double mainThreadSeconds = processCpuSeconds(RUSAGE_THREAD) - mainBefore;
        const VideoStatistics statistics = popup.player->statistics();
        if (!ended || popup.player->state() != VideoPlayerState::ended) {
            state.SkipWithError("the clip did not play to its end");
            return;
        }
        cpu.push_back(seconds);
        guiShare.push_back(mainThreadSeconds / (double(clock.elapsed()) / 1000));
        state.SetIterationTime(double(clock.elapsed()) / 1000);
        state.counters["cpu_s"] = seconds;
        state.counters["main_cpu_s"] = mainThreadSeconds;
        state.counters["decoded"] = double(statistics.decodedVideo);
        state.counters["painted"] = double(statistics.displayedPictures);
    }
}

static void BM_DecodeCpu_Nevrel_Popup640x360(benchmark::State& state)
{
    decodeWholeClip(state, QSize(640, 360), results.nevrelPopupCpu, results.popupGuiShare);
}

static void BM_DecodeCpu_Nevrel_FullSize1920x1080(benchmark::State& state)
{
    decodeWholeClip(state, QSize(1920, 1080), results.nevrelFullSizeCpu, results.fullSizeGuiShare);
}

static void BM_DecodeCpu_FfmpegAnchor(benchmark::State& state)
{
    for (auto _ : state) {
        const ChildRun run =
            runChild(ffmpegOnClip({QStringLiteral("-f"), QStringLiteral("null"), QStringLiteral("-")}));
        if (!run.ok) {
            state.SkipWithError("ffmpeg failed");
            return;
        }
        results.ffmpegCpu.push_back(run.cpuSeconds);
        state.SetIterationTime(run.wallMs / 1000);
        state.counters["cpu_s"] = run.cpuSeconds;
    }
}

BENCHMARK(BM_FfmpegStartup)->UseManualTime()->Iterations(firstFrameRuns)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FirstPicture_Nevrel)->UseManualTime()->Iterations(firstFrameRuns)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FirstPicture_FfmpegAnchor)->UseManualTime()->Iterations(firstFrameRuns)->Unit(benchmark::kMillisecond);

static void registerCpuRounds()
{
    for (int round = 1; round <= cpuRounds; ++round) {
        const std::string suffix = "/round:" + std::to_string(round);
        benchmark::RegisterBenchmark(("BM_DecodeCpu_FfmpegAnchor" + suffix).c_str(), BM_DecodeCpu_FfmpegAnchor)
            ->UseManualTime()
            ->Iterations(1)
            ->Unit(benchmark::kSecond);
        benchmark::RegisterBenchmark(("BM_DecodeCpu_Nevrel_Popup640x360" + suffix).c_str(),
                                     BM_DecodeCpu_Nevrel_Popup640x360)
            ->UseManualTime()
            ->Iterations(1)
            ->Unit(benchmark::kSecond);
        benchmark::RegisterBenchmark(("BM_DecodeCpu_Nevrel_FullSize1920x1080" + suffix).c_str(),
                                     BM_DecodeCpu_Nevrel_FullSize1920x1080)
            ->UseManualTime()
            ->Iterations(1)
            ->Unit(benchmark::kSecond);
    }
}

// A 60 s 1080p30 H.264 clip like a camera's main stream: no B-frames, a
// key frame every second, about 4 Mbit/s.
static QString ensureClip()
{
    const QString path = QStringLiteral(NEVREL_BENCHMARK_DATA_DIR "/clip-1080p30-60s.mkv");
    if (QFileInfo(path).size() > 0)
        return path;
    std::fprintf(stderr, "Generating %s (once) ...\n", qPrintable(path));
    const QString partial = path + QStringLiteral(".part.mkv");
    const ChildRun run = runChild(ffmpeg({QStringLiteral("-y"),
                                          QStringLiteral("-f"),
                                          QStringLiteral("lavfi"),
                                          QStringLiteral("-i"),
                                          QStringLiteral("testsrc2=size=1920x1080:rate=30"),
                                          QStringLiteral("-t"),
                                          QString::number(clipSeconds),
                                          QStringLiteral("-c:v"),
                                          QStringLiteral("libx264"),
                                          QStringLiteral("-preset"),
                                          QStringLiteral("veryfast"),
                                          QStringLiteral("-g"),
                                          QStringLiteral("30"),
                                          QStringLiteral("-bf"),
                                          QStringLiteral("0"),
                                          QStringLiteral("-b:v"),
                                          QStringLiteral("4M"),
                                          QStringLiteral("-maxrate"),
                                          QStringLiteral("5M"),
                                          QStringLiteral("-bufsize"),
                                          QStringLiteral("4M"),
                                          QStringLiteral("-pix_fmt"),
                                          QStringLiteral("yuv420p"),
                                          QStringLiteral("-threads"),
                                          QStringLiteral("4"),
                                          partial}));
    if (!run.ok || !QFile::rename(partial, path))
        return {};
    return path;
}

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    registerCpuRounds();
    benchmark::Initialize(&argc, argv);

    const QString clip = ensureClip();
    if (clip.isEmpty()) {
        std::fprintf(stderr, "could not generate the clip (is ffmpeg installed?)\n");
        return 1;
    }
    RtspTestSource server;
    QString error;
    if (!server.start({clip, QString()}, &error)) {
        std::fprintf(stderr, "RTSP source: %s\n", qPrintable(error));
        return 1;
    }
    source = &server;
    // Quiet the per-playback log lines.
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});

    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    if (!results.nevrelPaintedMs.empty() && !results.ffmpegFirstFrameMs.empty()) {
        const double painted = median(results.nevrelPaintedMs);
        const double reported = median(results.nevrelReportedMs);
        const double anchor = median(results.ffmpegFirstFrameMs);
        const double startup = median(results.ffmpegStartupMs);
        std::printf("\nFirst picture, median of %d (1080p30 H.264 over RTSP/TCP on loopback)\n", firstFrameRuns);
        std::printf("  Nevrel play -> first painted picture   %8.1f ms (onFirstFrame %.1f ms)\n", painted, reported);
        std::printf("  ffmpeg -frames:v 1 (anchor)             %8.1f ms (its bare start-up %.1f ms)\n", anchor,
                    startup);
        std::printf("  ratio Nevrel / anchor                   %8.2f  (goal <= 1.20)\n", painted / anchor);
        if (anchor > startup && startup > 0)
            std::printf("  ratio against the anchor less start-up  %8.2f\n", painted / (anchor - startup));
    }
    if (!results.ffmpegCpu.empty()) {
        const double anchor = median(results.ffmpegCpu);
        std::printf("\nDecode CPU for the %d s clip, median of %zu rounds\n", clipSeconds, results.ffmpegCpu.size());
        std::printf("  ffmpeg -f null (anchor)                 %8.2f s\n", anchor);
        auto line = [anchor](const char* name, const std::vector<double>& cpu, const std::vector<double>& guiShare) {
            if (cpu.empty())
                return;
            std::printf("  %-39s %8.2f s  ratio %.2f (goal <= 1.10), GUI thread %.1f %% of a core\n", name, median(cpu),
                        median(cpu) / anchor, median(guiShare) * 100);
        };
        line("Nevrel, 640x360 popup", results.nevrelPopupCpu, results.popupGuiShare);
        line("Nevrel, 1920x1080 view", results.nevrelFullSizeCpu, results.fullSizeGuiShare);
        std::printf("  load average at the end                 %8.2f\n", loadAverage());
    }
    return 0;
}
