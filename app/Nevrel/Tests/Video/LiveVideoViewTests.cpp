#include "Views/Video/LiveVideoView.h"

#include "Platform/QtTimers.h"
#include "Services/Tunnel/Controller/TunnelController.h"
#include "Support/FakeConnectionRouter.h"
#include "Support/FakeVideoPlayer.h"
#include "VideoTestKit.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QPalette>
#include <QPixmap>
#include <QScreen>
#include <QWidget>
#include <QWindow>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

using namespace std::chrono_literals;

// A view inside a shown window, with a fake player and router, and a
// watchdog that runs much faster than in the application.
class LiveVideoViewTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        window = std::make_unique<QWidget>();
        window->resize(400, 200);
        view = makeView(window.get());
        view->resize(400, 200);
        window->show();
    }

    LiveVideoView* makeView(QWidget* parent)
    {
        auto* made = new LiveVideoView(
            router, tunnel,
            [this] {
                auto fake = std::make_unique<FakeVideoPlayer>(&log);
                player = fake.get();
                return fake;
            },
            timers, parent);
        made->stream().setWatchdogTiming(timing);
        QObject::connect(&made->stream(), &LiveStream::noPicture, made,
                         [this](bool isAV1) { noPictureReports.push_back(isAV1); });
        QObject::connect(&made->stream(), &LiveStream::unavailable, made,
                         [this](const QString& text) { unavailableReports << text; });
        return made;
    }

    void playAndResolve(const QString& address = QStringLiteral("rtsp://camera.local/stream"))
    {
        view->stream().play(address, true, [this] { ++firstFrames; });
        ASSERT_TRUE(TestEventLoop::waitUntil([&] { return !log.played.isEmpty(); }));
    }

    LiveVideoView::WatchdogTiming timing{10ms, 300ms, 3000ms, 5};
    FakeVideoPlayer::Log log;
    FakeVideoPlayer* player = nullptr;
    FakeConnectionRouter router;
    TunnelController tunnel;
    QtTimers timers;
    std::unique_ptr<QWidget> window;
    LiveVideoView* view = nullptr;
    // A std::vector: two empty QList<bool> compare through a memcmp of null
    // pointers, which the undefined-behaviour sanitizer reports.
    std::vector<bool> noPictureReports;
    QStringList unavailableReports;
    int firstFrames = 0;
};

TEST_F(LiveVideoViewTest, PlayWaitsForAWindowAndThenStartsOnce)
{
    auto* loose = makeView(nullptr);
    std::unique_ptr<LiveVideoView> owner(loose);
    loose->stream().play(QStringLiteral("rtsp://camera.local/a"), true, [] {});
    TestEventLoop::spin(50);
    EXPECT_TRUE(router.streamLookups.isEmpty());

    loose->setParent(window.get());
    owner.release();
    ASSERT_TRUE(TestEventLoop::waitUntil([&] { return log.played.size() == 1; }));
    EXPECT_EQ(log.played.first(), QUrl(QStringLiteral("rtsp://camera.local/a")));

    // Moving it again starts nothing more.
    auto other = std::make_unique<QWidget>();
    loose->setParent(other.get());
    TestEventLoop::spin(50);
    EXPECT_EQ(router.streamLookups.size(), 1);
    EXPECT_EQ(log.played.size(), 1);
    loose->setParent(window.get());
}

// On the direct route the stream starts within `play`, before the window
// around the view is shown: it connects while the window maps.
TEST_F(LiveVideoViewTest, OnTheDirectRouteTheStreamStartsWithinPlay)
{
    ConnectionRouter direct;
    QWidget hidden;
    auto* started = new LiveVideoView(
        direct, tunnel,
        [this] {
            auto fake = std::make_unique<FakeVideoPlayer>(&log);
            player = fake.get();
            return fake;
        },
        timers, &hidden);
    started->stream().play(QStringLiteral("rtsp://camera.local/a"), true, [] {});
    ASSERT_EQ(log.played.size(), 1);
    EXPECT_EQ(log.played.first(), QUrl(QStringLiteral("rtsp://camera.local/a")));
    EXPECT_EQ(player->state(), VideoPlayerState::playing);
    TestEventLoop::spin(30);
    EXPECT_EQ(log.played.size(), 1);
}

TEST_F(LiveVideoViewTest, OnlyTheLatestOfQuickPlaysStarts)
{
    router.holdAnswers = true;
    view->stream().play(QStringLiteral("rtsp://camera.local/first"), true, [] {});
    view->stream().play(QStringLiteral("rtsp://camera.local/second"), true, [] {});
    router.resolvePending();
    ASSERT_TRUE(TestEventLoop::waitUntil([&] { return !log.played.isEmpty(); }));
    TestEventLoop::spin(30);
    ASSERT_EQ(log.played.size(), 1);
    EXPECT_EQ(log.played.first(), QUrl(QStringLiteral("rtsp://camera.local/second")));
}

TEST_F(LiveVideoViewTest, StopDuringTheLookupStartsNothing)
{
    router.holdAnswers = true;
    view->stream().play(QStringLiteral("rtsp://camera.local/a"), true, [] {});
    view->stop();
    router.resolvePending();
    TestEventLoop::spin(300);
    EXPECT_TRUE(log.played.isEmpty());
    EXPECT_TRUE(noPictureReports.empty());
}

TEST_F(LiveVideoViewTest, NoForwardOnTheRouteReportsUnavailable)
{
    router.streamAnswer = [](const QString&) { return std::optional<QString>(); };
    view->stream().play(QStringLiteral("rtsp://camera.local/a"), true, [] {});
    ASSERT_TRUE(TestEventLoop::waitUntil([&] { return !unavailableReports.isEmpty(); }));
    EXPECT_EQ(unavailableReports, QStringList{QStringLiteral("Livebild unterwegs nicht erreichbar.")});
    EXPECT_TRUE(log.played.isEmpty());
    EXPECT_GE(log.stops, 1);
}

TEST_F(LiveVideoViewTest, TheRoutersAddressIsTheOnePlayed)
{
    router.streamAnswer = [](const QString&) {
        return std::optional<QString>(QStringLiteral("rtsp://127.0.0.1:40554/forwarded"));
    };
    playAndResolve(QStringLiteral("rtsps://192.168.1.1:7441/abc"));
    EXPECT_EQ(log.played.first(), QUrl(QStringLiteral("rtsp://127.0.0.1:40554/forwarded")));
}

TEST_F(LiveVideoViewTest, AddressesThatAreNotRtspAreRefused)
{
    for (const char* address : {"http://camera.local/stream", "file:///etc/passwd", "not a url"}) {
        SCOPED_TRACE(address);
        LogCapture capture;
        view->stream().play(QString::fromUtf8(address), true, [this] { ++firstFrames; });
        ASSERT_TRUE(
            TestEventLoop::waitUntil([&] { return capture.contains(QStringLiteral("Video: invalid stream URL")); }));
        TestEventLoop::spin(300);
        EXPECT_TRUE(log.played.isEmpty());
        // No watchdog runs for it.
        EXPECT_TRUE(noPictureReports.empty());
        EXPECT_EQ(firstFrames, 0);
    }
}

TEST_F(LiveVideoViewTest, LogsShowTheHostButNeverTheAddress)
{
    LogCapture capture;
    playAndResolve(QStringLiteral("rtsps://viewer:hunter2@cam.example:7441/SECRETTOKEN?enableSrtp"));
    EXPECT_TRUE(capture.contains(QStringLiteral("Video: starting playback for cam.example")));
    router.announceRouteChange();
    ASSERT_TRUE(TestEventLoop::waitUntil([&] { return log.played.size() == 2; }));
    for (const QString& line : capture.lines()) {
        EXPECT_FALSE(line.contains(QStringLiteral("SECRETTOKEN"))) << line.toStdString();
        EXPECT_FALSE(line.contains(QStringLiteral("hunter2"))) << line.toStdString();
    }
}

TEST_F(LiveVideoViewTest, FirstPictureIsReportedOnceWhenPainted)
{
    // A wait no busy machine outlasts: the second picture is painted before it.
    view->stream().setWatchdogTiming({10ms, 10s, 20s, 5});
    playAndResolve();
    player->deliverFrame(QImage(64, 32, QImage::Format_RGB32));
    // Well before the picture wait would count a picture as shown anyway.
    ASSERT_TRUE(TestEventLoop::waitUntil([&] { return firstFrames == 1; }, 5000));
    player->deliverFrame(QImage(64, 32, QImage::Format_RGB32));
    EXPECT_TRUE(TestEventLoop::waitUntil([&] { return player->statistics().displayedPictures == 2; }));
    TestEventLoop::spin(300);
    EXPECT_EQ(firstFrames, 1);
    EXPECT_TRUE(noPictureReports.empty());
    EXPECT_EQ(player->statistics().displayedPictures, 2);
}

// The popup fades its still out on the first-picture report; the report
// comes before the paint that shows the picture, so that one paint shows
// both.
TEST_F(LiveVideoViewTest, FirstPictureIsReportedBeforeItsPaint)
{
    struct PaintWatch : QObject {
        std::function<void()> onPaint;
        bool eventFilter(QObject*, QEvent* event) override
        {
            if (event->type() == QEvent::Paint && onPaint)
                onPaint();
            return false;
        }
    } watch;
    playAndResolve();
    ASSERT_TRUE(
        TestEventLoop::waitUntil([&] { return window->windowHandle() && window->windowHandle()->isExposed(); }));
    TestEventLoop::spin(50);
    std::optional<int> reportsAtPaint;
    watch.onPaint = [&] {
        if (!reportsAtPaint)
            reportsAtPaint = firstFrames;
    };
    view->installEventFilter(&watch);
    player->deliverFrame(QImage(64, 32, QImage::Format_RGB32));
    ASSERT_TRUE(TestEventLoop::waitUntil([&] { return reportsAtPaint.has_value(); }));
    EXPECT_EQ(*reportsAtPaint, 1);
    EXPECT_EQ(player->statistics().displayedPictures, 1);
}

// A miniature's card waits outside its window's shown area until its first
// picture is there: the view gets no paint meanwhile, yet the picture counts.
TEST_F(LiveVideoViewTest, FirstPictureCountsWhileTheViewLiesOutsideItsWindow)
{
    view->stream().setWatchdogTiming({10ms, 10s, 20s, 5});
    view->move(window->width() + 50, 0);
    playAndResolve();
    player->deliverFrame(QImage(64, 32, QImage::Format_RGB32));
    // Well before the picture wait would count a picture as shown anyway.
    ASSERT_TRUE(TestEventLoop::waitUntil([&] { return firstFrames == 1; }, 5000));
    EXPECT_TRUE(noPictureReports.empty());
}

// The popup stops or closes from inside the view's callbacks; what the
// running callback holds must live until it returns.
TEST_F(LiveVideoViewTest, CallbacksMayStopTheViewWhileTheyRun)
{
    struct Probe {
        bool* running;
        bool* diedWhileRunning;
        ~Probe() { *diedWhileRunning = *diedWhileRunning || *running; }
    };
    bool running = false;
    bool diedWhileRunning = false;
    auto guarded = [&](std::function<void()> body) {
        auto probe = std::make_shared<Probe>(Probe{&running, &diedWhileRunning});
        return [probe, body] {
            *probe->running = true;
            body();
            *probe->running = false;
        };
    };

    int calls = 0;
    view->stream().play(QStringLiteral("rtsp://camera.local/stream"), true, guarded([&] {
                            ++calls;
                            view->stop();
                        }));
    ASSERT_TRUE(TestEventLoop::waitUntil([&] { return !log.played.isEmpty(); }));
    player->deliverFrame(QImage(64, 32, QImage::Format_RGB32));
    ASSERT_TRUE(TestEventLoop::waitUntil([&] { return calls == 1; }));
    EXPECT_FALSE(diedWhileRunning);

    // A slot that drops its own connection while it runs.
    QMetaObject::Connection connection;
    connection =
        QObject::connect(&view->stream(), &LiveStream::noPicture, view, [&, report = guarded([&] {
                                                                                ++calls;
                                                                                QObject::disconnect(connection);
                                                                            })](bool) { report(); });
    playAndResolve();
    ASSERT_TRUE(TestEventLoop::waitUntil([&] { return calls == 2; }));
    EXPECT_FALSE(diedWhileRunning);
    view->stop();

    router.streamAnswer = [](const QString&) { return std::optional<QString>(); };
    connection =
        QObject::connect(&view->stream(), &LiveStream::unavailable, view, [&, report = guarded([&] {
                                                                                  ++calls;
                                                                                  QObject::disconnect(connection);
                                                                              })](const QString&) { report(); });
    view->stream().play(QStringLiteral("rtsp://camera.local/stream"), true, [] {});
    ASSERT_TRUE(TestEventLoop::waitUntil([&] { return calls == 3; }));
    EXPECT_FALSE(diedWhileRunning);
}

TEST_F(LiveVideoViewTest, NoPictureIsReportedOnceAndALatePictureStillCounts)
{
    LogCapture capture;
    playAndResolve();
    ASSERT_TRUE(TestEventLoop::waitUntil([&] { return !noPictureReports.empty(); }));
    EXPECT_EQ(noPictureReports, std::vector<bool>{false});
    EXPECT_TRUE(capture.contains(QStringLiteral("Video: no picture from stream (AV1: false) – showing stills")));
    TestEventLoop::spin(150);
    EXPECT_EQ(noPictureReports.size(), 1u);

    // A picture before the watchdog gives up replaces the stills.
    player->deliverFrame(QImage(64, 32, QImage::Format_RGB32));
    ASSERT_TRUE(TestEventLoop::waitUntil([&] { return firstFrames == 1; }));
    EXPECT_EQ(noPictureReports.size(), 1u);
}

TEST_F(LiveVideoViewTest, WatchdogGivesUpAfterItsLimit)
{
    view->stream().setWatchdogTiming({10ms, 100ms, 300ms, 5});
    playAndResolve();
    ASSERT_TRUE(TestEventLoop::waitUntil([&] { return !noPictureReports.empty(); }));
    TestEventLoop::spin(700); // past the give-up time
    player->deliverFrame(QImage(64, 32, QImage::Format_RGB32));
    TestEventLoop::spin(100);
    player->statistics_.displayedPictures = 1; // painted or not, nobody looks any more
    TestEventLoop::spin(100);
    EXPECT_EQ(firstFrames, 0);
    EXPECT_EQ(noPictureReports.size(), 1u);
}

TEST_F(LiveVideoViewTest, DecodedPicturesInAnOutputCountAsShownAfterTheWait)
{
    view->stream().setWatchdogTiming({10ms, 1000ms, 5000ms, 5});
    playAndResolve();
    player->statistics_.decodedVideo = 5;
    player->videoOutput = true;
    ASSERT_TRUE(TestEventLoop::waitUntil([&] { return firstFrames == 1; }));
    EXPECT_TRUE(noPictureReports.empty());
}

TEST_F(LiveVideoViewTest, AnAV1StreamThePlayerCannotDecodeGoesToStillsEarly)
{
    // Long enough that only the codec check can report in this test, however
    // long the waits below take.
    view->stream().setWatchdogTiming({10ms, 60'000ms, 120'000ms, 5});
    struct Case {
        const char* name;
        bool decodable;
        std::vector<bool> reports;
    };
    const Case cases[] = {{"undecodable AV1", false, {true}}, {"decodable AV1", true, {}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        noPictureReports.clear();
        log = {};
        playAndResolve();
        player->track = {fourCC('a', 'v', '0', '1'), c.decodable};
        if (!c.reports.empty()) {
            ASSERT_TRUE(TestEventLoop::waitUntil([&] { return !noPictureReports.empty(); }));
        }
        TestEventLoop::spin(200);
        EXPECT_EQ(noPictureReports, c.reports);
        view->stop();
    }
}

TEST_F(LiveVideoViewTest, RouteChangeAndTunnelResetReconnect)
{
    playAndResolve();
    player->deliverFrame(QImage(64, 32, QImage::Format_RGB32));
    ASSERT_TRUE(TestEventLoop::waitUntil([&] { return firstFrames == 1; }));
    const int generation = view->stream().playbackGeneration();

    LogCapture capture;
    router.announceRouteChange();
    ASSERT_TRUE(TestEventLoop::waitUntil([&] { return log.played.size() == 2; }));
    emit tunnel.connectionsReset();
    ASSERT_TRUE(TestEventLoop::waitUntil([&] { return log.played.size() == 3; }));
    EXPECT_EQ(router.streamLookups.size(), 3);
    EXPECT_EQ(view->stream().playbackGeneration(), generation + 2);
    EXPECT_EQ(capture.count(QStringLiteral("Video: Stream neu verbinden")), 2);

    // The picture was already reported: no second first-picture report.
    TestEventLoop::spin(50);
    EXPECT_EQ(firstFrames, 1);
}

TEST_F(LiveVideoViewTest, AReconnectGivesTheStreamItsWholePictureWaitAgain)
{
    // Long enough that a busy machine's late timers cannot decide the race.
    view->stream().setWatchdogTiming({10ms, 1000ms, 3000ms, 5});
    playAndResolve();
    player->deliverFrame(QImage(64, 32, QImage::Format_RGB32));
    ASSERT_TRUE(TestEventLoop::waitUntil([&] { return firstFrames == 1; }));

    // Part of the wait passes without a picture, then the route changes.
    TestEventLoop::spin(300);
    ASSERT_TRUE(noPictureReports.empty());
    QElapsedTimer sinceReconnect;
    sinceReconnect.start();
    router.announceRouteChange();
    ASSERT_TRUE(TestEventLoop::waitUntil([&] { return log.played.size() == 2; }));

    // The reconnected stream that stays dark is reported as stalled (it
    // played before: not as one that cannot be played), but only once its
    // own wait has run out.
    int stalls = 0;
    QObject::connect(&view->stream(), &LiveStream::stalled, view, [&stalls] { ++stalls; });
    ASSERT_TRUE(TestEventLoop::waitUntil([&] { return stalls > 0; }));
    EXPECT_GE(sinceReconnect.elapsed(), 1000);
    EXPECT_EQ(stalls, 1);
    EXPECT_TRUE(noPictureReports.empty());
    EXPECT_EQ(firstFrames, 1);
}

TEST_F(LiveVideoViewTest, RouteChangeWithoutAddressOrWindowDoesNothing)
{
    router.announceRouteChange();
    TestEventLoop::spin(50);
    EXPECT_TRUE(router.streamLookups.isEmpty());

    auto* loose = makeView(nullptr);
    std::unique_ptr<LiveVideoView> owner(loose);
    loose->stream().play(QStringLiteral("rtsp://camera.local/a"), true, [] {});
    router.announceRouteChange();
    TestEventLoop::spin(50);
    EXPECT_TRUE(router.streamLookups.isEmpty());

    playAndResolve();
    view->stop();
    router.announceRouteChange();
    TestEventLoop::spin(50);
    EXPECT_EQ(router.streamLookups.size(), 1);
}

TEST_F(LiveVideoViewTest, StopResetsZoomButKeepsCropSoundAndVolume)
{
    playAndResolve();
    view->applyCrop(QRectF(0.1, 0.1, 0.5, 0.5));
    view->applyZoom(3, QPointF(-50, -20));
    view->stream().applySoundEnabled(false);
    view->stream().setVolume(0.4, 0);
    view->stop();
    EXPECT_DOUBLE_EQ(view->zoomScale(), 1);
    EXPECT_EQ(view->panOffset(), QPointF());
    EXPECT_EQ(view->crop(), std::optional(QRectF(0.1, 0.1, 0.5, 0.5)));
    EXPECT_FALSE(view->stream().soundEnabled());
    EXPECT_EQ(view->stream().volume(), std::optional(0.4));
    EXPECT_TRUE(player->currentFrame().isNull());
}

TEST_F(LiveVideoViewTest, SoundSwitchMutesThePlayer)
{
    view->stream().play(QStringLiteral("rtsp://camera.local/a"), false, [] {});
    ASSERT_TRUE(TestEventLoop::waitUntil([&] { return !log.played.isEmpty(); }));
    EXPECT_EQ(log.mutes.last(), true);
    view->stream().applySoundEnabled(true);
    EXPECT_EQ(log.mutes.last(), false);
}

TEST_F(LiveVideoViewTest, VolumeRampsFromTheCurrentValue)
{
    playAndResolve();
    // Long enough that a loop held up for a while still sees several steps.
    view->stream().setVolume(0.5, 1.5);
    ASSERT_TRUE(TestEventLoop::waitUntil([&] { return !log.volumes.isEmpty() && log.volumes.last() == 50; }));
    // About 45 steps of 1/30 s between 100 and 50 (fewer on a busy
    // machine), falling steadily.
    EXPECT_GE(log.volumes.size(), 3);
    EXPECT_LE(log.volumes.size(), 50);
    EXPECT_TRUE(std::is_sorted(log.volumes.rbegin(), log.volumes.rend()));
    EXPECT_GT(log.volumes.first(), 50);

    // A second ramp starts where the first one is now: caught after its
    // first step, and long enough that a busy machine still finds it there.
    view->stream().setVolume(1.0, 3.0);
    ASSERT_TRUE(TestEventLoop::waitUntil([&] { return view->stream().volume() > std::optional(0.5); }));
    view->stream().setVolume(0.0, 0.3);
    const double from = *view->stream().volume();
    EXPECT_GT(from, 0.5);
    EXPECT_LT(from, 1.0);
    ASSERT_TRUE(TestEventLoop::waitUntil([&] { return view->stream().volume() == std::optional(0.0); }));
    EXPECT_EQ(log.volumes.last(), 0);

    // The same value (within 0.001) is set at once, without a ramp.
    log.volumes.clear();
    view->stream().setVolume(0.0005, 0.3);
    EXPECT_EQ(log.volumes, QList<int>{0});
    EXPECT_EQ(LiveStream::playerVolume(0.125), 13);
    EXPECT_EQ(LiveStream::playerVolume(0.005), 1);
}

TEST_F(LiveVideoViewTest, ZoomPanAndCropFollowTheGeometry)
{
    // setZoom clamps, pan only moves a zoomed picture.
    view->pan(QPointF(30, 30));
    EXPECT_EQ(view->panOffset(), QPointF());
    view->setZoom(9, QPointF(200, 100));
    EXPECT_DOUBLE_EQ(view->zoomScale(), 5);
    EXPECT_EQ(view->panOffset(), QPointF());
    view->pan(QPointF(5000, -5000));
    EXPECT_EQ(view->panOffset(), QPointF(800, -400));
    EXPECT_EQ(view->videoFrame(), QRectF(0, -800, 2000, 1000));

    // Restoring a saved zoom clamps scale and pan.
    view->applyZoom(0.5, QPointF(40, 40));
    EXPECT_DOUBLE_EQ(view->zoomScale(), 1);
    EXPECT_EQ(view->panOffset(), QPointF());

    // A crop fills the view with its region.
    view->applyCrop(QRectF(0.5, 0.5, 0.5, 0.5));
    EXPECT_EQ(view->videoFrame(), QRectF(-400, -200, 800, 400));
}

TEST_F(LiveVideoViewTest, MiniatureKeepsItsViewportWhenItGrows)
{
    view->resize(160, 90);
    view->setKeepsViewportOnResize(true);
    view->applyZoom(2, QPointF(-30, 12));
    view->resize(320, 180);
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(view->panOffset(), QPointF(-60, 24));
}

// A 4:2:0 picture in which neighbouring pixels and colour samples all
// differ, so that a picture landing a pixel off, or with its colour samples
// paired with the wrong pixels, shows.
static VideoPicture patternPicture(QSize size, int seed)
{
    const int chromaWidth = (size.width() + 1) / 2;
    const int chromaHeight = (size.height() + 1) / 2;
    const size_t lumaSize = size_t(size.width()) * size_t(size.height());
    const size_t chromaSize = size_t(chromaWidth) * size_t(chromaHeight);
    auto bytes = std::make_shared<std::vector<uint8_t>>(lumaSize + 2 * chromaSize);
    for (int row = 0; row < size.height(); ++row)
        for (int column = 0; column < size.width(); ++column)
            (*bytes)[size_t(row * size.width() + column)] = uint8_t(16 + (column * 7 + row * 13 + seed) % 220);
    for (int row = 0; row < chromaHeight; ++row) {
        for (int column = 0; column < chromaWidth; ++column) {
            const size_t at = size_t(row * chromaWidth + column);
            (*bytes)[lumaSize + at] = uint8_t(16 + (column * 29 + row * 5 + seed) % 224);
            (*bytes)[lumaSize + chromaSize + at] = uint8_t(16 + (column * 3 + row * 31 + seed) % 224);
        }
    }
    VideoPicture::Planes planes;
    planes.size = size;
    planes.data = {bytes->data(), bytes->data() + lumaSize, bytes->data() + lumaSize + chromaSize};
    planes.stride = {size.width(), chromaWidth, chromaWidth};
    planes.owner = bytes;
    return VideoPicture(std::move(planes));
}

// The view converts a picture straight into the window's pixels. It must
// land exactly as the plain picture drawn there would: in place, cropped
// evenly (here on an odd row), never over a widget above it, and a
// screenshot of the view must show the same.
TEST_F(LiveVideoViewTest, PicturesLandInTheWindowPixelForPixel)
{
    window->resize(200, 120);
    const QRect place(13, 7, 161, 91);
    view->setGeometry(place);
    QWidget cover(window.get());
    cover.setAutoFillBackground(true);
    QPalette palette;
    palette.setColor(QPalette::Window, Qt::red);
    cover.setPalette(palette);
    const QRect covered(100, 50, 40, 30);
    cover.setGeometry(covered);
    cover.show();
    cover.raise();
    playAndResolve();
    ASSERT_TRUE(
        TestEventLoop::waitUntil([&] { return window->windowHandle() && window->windowHandle()->isExposed(); }));

    // Taller than the view: 15 rows are cropped at the top.
    const QSize pictureSize(161, 121);
    const QRect shown(0, 15, 161, 91);
    for (int seed = 1; seed <= 2; ++seed) {
        SCOPED_TRACE(seed);
        const VideoPicture picture = patternPicture(pictureSize, seed * 17);
        player->deliverFrame(picture);
        ASSERT_TRUE(TestEventLoop::waitUntil([&] { return player->statistics().displayedPictures == seed; }));
        QCoreApplication::processEvents();
        const QImage expected = picture.toImage().copy(shown);
        const QImage screen =
            window->screen()->grabWindow(window->winId()).toImage().convertToFormat(QImage::Format_RGB32);
        ASSERT_GE(screen.width(), place.right() + 1);
        ASSERT_GE(screen.height(), place.bottom() + 1);
        int wrong = 0;
        for (int y = 0; y < place.height(); ++y) {
            for (int x = 0; x < place.width(); ++x) {
                const QPoint at = place.topLeft() + QPoint(x, y);
                const QRgb want = covered.contains(at) ? qRgb(255, 0, 0) : expected.pixel(x, y);
                if (screen.pixel(at) != want && wrong++ < 5)
                    ADD_FAILURE() << "window pixel " << at.x() << "," << at.y();
            }
        }
        EXPECT_EQ(wrong, 0);
        EXPECT_EQ(view->grab().toImage().convertToFormat(QImage::Format_RGB32), expected);
    }
}
