#include "Media/AudioRingBuffer.h"
#include "Media/DecodeThreads.h"
#include "Media/FfmpegVideoPlayer.h"
#include "Media/StreamDecoder.h"
#include "Platform/QtTimers.h"
#include "Views/Video/LiveVideoView.h"

#include "Fixtures.h"
#include "RtspTestSource.h"
#include "Services/Tunnel/Controller/TunnelController.h"
#include "Support/FakeConnectionRouter.h"
#include "VideoTestKit.h"

#include <QElapsedTimer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>

using namespace std::chrono_literals;

// The real player against the loopback RTSP source, inside a shown
// (offscreen) window.
class LiveStreamTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!RtspTestSource::isAvailable())
            GTEST_SKIP() << "the RTSP source program was not built";
        window = std::make_unique<QWidget>();
        window->resize(320, 180);
        view = new LiveVideoView(
            router, tunnel,
            [this] {
                auto made = std::make_unique<FfmpegVideoPlayer>(threads);
                player = made.get();
                return made;
            },
            timers, window.get());
        view->resize(320, 180);
        // Roomy: a busy machine may take seconds to start the source.
        view->stream().setWatchdogTiming({100ms, 15'000ms, 30'000ms, 5});
        QObject::connect(&view->stream(), &LiveStream::noPicture, view,
                         [this](bool isAV1) { noPictureReports << isAV1; });
        QObject::connect(&view->stream(), &LiveStream::unavailable, view,
                         [this](const QString& text) { unavailableReports << text; });
        window->show();
    }

    void startSource(const RtspTestSource::Options& options = {})
    {
        QString error;
        ASSERT_TRUE(source.start(options, &error)) << error.toStdString();
    }

    void play(const QString& address)
    {
        view->stream().play(address, true, [this] { ++firstFrames; });
    }

    bool waitForFirstFrame(int timeoutMs = 15'000)
    {
        return TestEventLoop::waitUntil([&] { return firstFrames > 0; }, timeoutMs);
    }

    // Fraction of the view's painted pixels that are not black.
    double paintedShare()
    {
        const QImage shot = view->grab().toImage();
        int lit = 0;
        for (int y = 0; y < shot.height(); y += 4)
            for (int x = 0; x < shot.width(); x += 4)
                lit += qGray(shot.pixel(x, y)) > 24 ? 1 : 0;
        return double(lit) / ((shot.height() / 4) * (shot.width() / 4));
    }

    RtspTestSource source;
    FakeConnectionRouter router;
    TunnelController tunnel;
    DecodeThreads threads;
    QtTimers timers;
    std::unique_ptr<QWidget> window;
    LiveVideoView* view = nullptr;
    FfmpegVideoPlayer* player = nullptr;
    QList<bool> noPictureReports;
    QStringList unavailableReports;
    int firstFrames = 0;
};

TEST_F(LiveStreamTest, FirstPictureArrivesAndIsReportedOnce)
{
    startSource();
    LogCapture capture;
    window->resize(160, 90);
    view->resize(160, 90);
    play(source.url(QStringLiteral("/h264?token=SECRETTOKEN")));
    ASSERT_TRUE(waitForFirstFrame());
    EXPECT_TRUE(TestEventLoop::waitUntil([&] { return player->statistics().displayedPictures > 1; }));
    TestEventLoop::spin(500);
    EXPECT_EQ(firstFrames, 1);
    EXPECT_TRUE(noPictureReports.isEmpty());
    EXPECT_EQ(player->videoTrack().codec, fourCC('h', '2', '6', '4'));
    EXPECT_TRUE(player->videoTrack().decodable);
    // The test pattern covers the view.
    EXPECT_GT(paintedShare(), 0.5);
    // The decoder scales the stream's 320x240 down to what covers the view.
    EXPECT_EQ(player->currentFrame().size(), QSize(160, 120));

    EXPECT_TRUE(capture.contains(QStringLiteral("Video: starting playback for 127.0.0.1")));
    EXPECT_TRUE(capture.contains(QStringLiteral("Video state: Playing")));
    for (const QString& line : capture.lines())
        EXPECT_FALSE(line.contains(QStringLiteral("SECRETTOKEN"))) << line.toStdString();
}

TEST_F(LiveStreamTest, StreamWithSoundPlaysItsPicture)
{
    startSource();
    play(source.url(QStringLiteral("/h264-audio")));
    ASSERT_TRUE(waitForFirstFrame());
    view->stream().applySoundEnabled(false);
    view->stream().setVolume(0.3, 0.2);
    EXPECT_TRUE(TestEventLoop::waitUntil([&] { return player->statistics().displayedPictures > 1; }));
    EXPECT_EQ(player->state(), VideoPlayerState::playing);
}

TEST_F(LiveStreamTest, EncryptedStreamPlays)
{
    startSource({QString(), Fixtures::path(QStringLiteral("video/rtsps-test-certificate.pem"))});
    const QString address = source.url(QStringLiteral("/h264"));
    ASSERT_TRUE(address.startsWith(QStringLiteral("rtsps://")));
    play(address);
    ASSERT_TRUE(waitForFirstFrame());
    EXPECT_GT(paintedShare(), 0.5);
}

TEST_F(LiveStreamTest, DeadAddressReportsNoPictureAfterTheWatchdog)
{
    // A loopback port nobody listens on.
    quint16 port;
    {
        QTcpServer probe;
        ASSERT_TRUE(probe.listen(QHostAddress::LocalHost));
        port = probe.serverPort();
    }
    view->stream().setWatchdogTiming({100ms, 1500ms, 5000ms, 5});
    LogCapture capture;
    QElapsedTimer clock;
    clock.start();
    play(QStringLiteral("rtsp://127.0.0.1:%1/h264").arg(port));
    ASSERT_TRUE(TestEventLoop::waitUntil([&] { return !noPictureReports.isEmpty(); }));
    EXPECT_GE(clock.elapsed(), 1400);
    EXPECT_EQ(noPictureReports, QList<bool>{false});
    EXPECT_TRUE(capture.contains(QStringLiteral("Video playback error for stream")));
    TestEventLoop::spin(300);
    EXPECT_EQ(noPictureReports.size(), 1);
    EXPECT_EQ(firstFrames, 0);
}

TEST_F(LiveStreamTest, RouteChangeOrTunnelResetReconnectsTheStream)
{
    startSource();
    play(source.url(QStringLiteral("/h264")));
    ASSERT_TRUE(waitForFirstFrame());
    ASSERT_EQ(source.clientCount(), 1);

    // Each notification opens the stream anew; pictures keep coming.
    const std::function<void()> notifications[] = {
        [&] { router.announceRouteChange(); },
        [&] { emit tunnel.connectionsReset(); },
    };
    int expectedClients = 1;
    for (const auto& notify : notifications) {
        notify();
        ++expectedClients;
        ASSERT_TRUE(TestEventLoop::waitUntil([&] { return source.clientCount() == expectedClients; }));
        ASSERT_TRUE(TestEventLoop::waitUntil([&] { return player->statistics().displayedPictures > 2; }));
    }
    EXPECT_EQ(firstFrames, 1);
    EXPECT_TRUE(noPictureReports.isEmpty());
}

TEST_F(LiveStreamTest, TunnelRouteRewriteIsFollowed)
{
    startSource();
    const QString forwarded = source.url(QStringLiteral("/h264"));
    router.streamAnswer = [forwarded](const QString&) { return std::optional(forwarded); };
    play(QStringLiteral("rtsps://192.0.2.10:7441/camera-token"));
    ASSERT_TRUE(waitForFirstFrame());
    EXPECT_EQ(router.streamLookups, QStringList{QStringLiteral("rtsps://192.0.2.10:7441/camera-token")});
}

TEST_F(LiveStreamTest, StoppingNeverWaitsForASilentServer)
{
    // A server that accepts the connection and never answers.
    QTcpServer silent;
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost));
    QList<QTcpSocket*> held;
    QObject::connect(&silent, &QTcpServer::newConnection, [&] {
        while (QTcpSocket* socket = silent.nextPendingConnection())
            held << socket;
    });

    // The event loop keeps turning while the player waits for the server.
    int ticks = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
    ticker.start(20);
    play(QStringLiteral("rtsp://127.0.0.1:%1/h264").arg(silent.serverPort()));
    ASSERT_TRUE(TestEventLoop::waitUntil([&] { return !held.isEmpty(); }));
    // A player that waited for the server on this thread would hold the loop
    // for its whole network time-out; within half of it a few ticks come,
    // however slow the machine.
    const int ticksAtConnection = ticks;
    const int halfTimeoutMs = int(std::chrono::milliseconds(StreamDecoder::socketTimeout).count() / 2);
    EXPECT_TRUE(TestEventLoop::waitUntil([&] { return ticks > ticksAtConnection + 5; }, halfTimeoutMs));
    EXPECT_EQ(player->state(), VideoPlayerState::opening);

    // Far below the player's own network time-out, however slow the machine.
    QElapsedTimer clock;
    clock.start();
    view->stop();
    EXPECT_LT(clock.elapsed(), halfTimeoutMs);
    EXPECT_EQ(player->state(), VideoPlayerState::stopped);

    // The decode thread lets go of the connection by itself.
    ASSERT_TRUE(TestEventLoop::waitUntil([&] { return held.first()->state() == QAbstractSocket::UnconnectedState; }));
    TestEventLoop::spin(100);
    EXPECT_EQ(player->state(), VideoPlayerState::stopped);
}

TEST_F(LiveStreamTest, StopClearsThePictureAndPlayStartsAgain)
{
    startSource();
    play(source.url(QStringLiteral("/h264")));
    ASSERT_TRUE(waitForFirstFrame());
    view->stop();
    TestEventLoop::spin(100);
    EXPECT_TRUE(player->currentFrame().isNull());
    EXPECT_LT(paintedShare(), 0.05);

    firstFrames = 0;
    play(source.url(QStringLiteral("/h264")));
    ASSERT_TRUE(waitForFirstFrame());
    EXPECT_EQ(firstFrames, 1);
}

TEST_F(LiveStreamTest, SoundIsDecodedForTheOutputUnlessMuted)
{
    startSource();
    QAudioFormat format;
    format.setSampleRate(48000);
    format.setChannelCount(1);
    format.setSampleFormat(QAudioFormat::Int16);
    auto buffer = std::make_shared<AudioRingBuffer>(48000 * 2 / 4);
    std::atomic<bool> audioFound{false};
    StreamDecoder::Events events;
    events.audioTrackFound = [&] { audioFound = true; };
    auto decoder = StreamDecoder::create(QUrl(source.url(QStringLiteral("/h264-audio"))), MediaOptions{},
                                         {buffer, format}, std::move(events));
    DecodeThreads threads;
    decoder->start(threads);

    ASSERT_TRUE(TestEventLoop::waitUntil([&] { return buffer->queued() >= 4800; }));
    EXPECT_TRUE(audioFound.load());
    // The tone arrives as sound, not as silence.
    QByteArray samples(4800, '\0');
    buffer->read(samples.data(), samples.size());
    const auto* values = reinterpret_cast<const qint16*>(samples.constData());
    const qint16 loudest = *std::max_element(values, values + samples.size() / 2);
    EXPECT_GT(loudest, 3000);

    // Pictures decoded after the switch show that the decode thread has
    // passed the sound it was writing then; the stream carries both.
    decoder->setAudioMuted(true);
    const std::int64_t videoAtMute = decoder->decodedVideo();
    TestEventLoop::spin(200);
    ASSERT_TRUE(TestEventLoop::waitUntil([&] { return decoder->decodedVideo() >= videoAtMute + 3; }));
    buffer->clear();
    const std::int64_t videoAtClear = decoder->decodedVideo();
    TestEventLoop::spin(400);
    ASSERT_TRUE(TestEventLoop::waitUntil([&] { return decoder->decodedVideo() >= videoAtClear + 10; }));
    EXPECT_EQ(buffer->queued(), 0);
    EXPECT_GT(decoder->decodedVideo(), 0);
    decoder->abort();
}
