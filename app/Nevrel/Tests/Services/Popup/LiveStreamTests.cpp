#include "Services/Popup/LiveStream.h"
#include "Services/Tunnel/Controller/TunnelController.h"

#include "FakeClock.h"
#include "Support/FakeConnectionRouter.h"
#include "Support/FakeTimers.h"
#include "Support/FakeVideoPlayer.h"
#include "TestEventLoop.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <vector>

using namespace std::chrono_literals;

namespace {

// A stream with no view at all, its player a fake and its waits in virtual
// time: the test moves the clock and the watchdogs tick as they would.
class LiveStreamInVirtualTimeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        TestEventLoop::ensureApplication();
        stream = std::make_unique<LiveStream>(
            router, tunnel,
            [this] {
                auto fake = std::make_unique<FakeVideoPlayer>(&log);
                player = fake.get();
                return fake;
            },
            timers, clock.function());
        stream->setWatchdogTiming(timing);
        QObject::connect(stream.get(), &LiveStream::noPicture, [this](bool isAV1) { noPictures.push_back(isAV1); });
        QObject::connect(stream.get(), &LiveStream::pictureStopped, [this] { events.push_back("stopped"); });
        QObject::connect(stream.get(), &LiveStream::stalled, [this] { events.push_back("stalled"); });
        QObject::connect(stream.get(), &LiveStream::pictureResumed, [this] { events.push_back("resumed"); });
    }

    // Plays in a shown place and waits for the router's answer.
    void playShown()
    {
        stream->setShowable(true);
        const qsizetype before = log.played.size();
        stream->play(QStringLiteral("rtsp://camera.local/stream"), true, [this] { ++firstPictures; });
        ASSERT_TRUE(TestEventLoop::waitUntil([&] { return log.played.size() > before; }));
    }

    // A picture the view put on the screen, and the report it queued.
    void showPicture()
    {
        player->deliverFrame(QImage(64, 32, QImage::Format_RGB32));
        stream->notePictureDisplayed(true);
        QCoreApplication::processEvents();
    }

    // A picture decoded while none is painted any more.
    void decodePicture() { ++player->statistics_.decodedVideo; }

    // The watchdog's values in the application: a poll every 100 ms,
    // stills after 10 s, a picture stopped after 2 s.
    LiveStream::WatchdogTiming timing{};
    FakeClock clock;
    FakeTimers timers{clock};
    FakeVideoPlayer::Log log;
    FakeVideoPlayer* player = nullptr;
    FakeConnectionRouter router;
    TunnelController tunnel;
    std::unique_ptr<LiveStream> stream;
    std::vector<bool> noPictures;
    std::vector<std::string> events;
    int firstPictures = 0;
};

} // namespace

TEST_F(LiveStreamInVirtualTimeTest, AStreamStartsAndReconnectsOnlyWhileItHasAPlaceToShow)
{
    stream->play(QStringLiteral("rtsp://camera.local/a"), true, [] {});
    router.announceRouteChange();
    TestEventLoop::spin(20);
    EXPECT_TRUE(router.streamLookups.isEmpty());

    stream->setShowable(true);
    ASSERT_TRUE(TestEventLoop::waitUntil([&] { return log.played.size() == 1; }));
    stream->setShowable(true);
    router.announceRouteChange();
    ASSERT_TRUE(TestEventLoop::waitUntil([&] { return log.played.size() == 2; }));

    stream->setShowable(false);
    emit tunnel.connectionsReset();
    TestEventLoop::spin(20);
    EXPECT_EQ(router.streamLookups.size(), 2);

    // Stopped, nothing is left to reconnect or to watch.
    stream->setShowable(true);
    stream->stop();
    router.announceRouteChange();
    TestEventLoop::spin(20);
    EXPECT_EQ(router.streamLookups.size(), 2);
    EXPECT_TRUE(timers.pendingCount() == 0);
}

TEST_F(LiveStreamInVirtualTimeTest, TheFirstPictureWatchdogReportsWhatTheStreamGaveByWhen)
{
    struct Case {
        const char* name;
        std::function<void(FakeVideoPlayer&)> stream;
        double seconds; // how long the test lets pass
        std::vector<bool> noPictures;
        int firstPictures;
    };
    const std::vector<Case> cases{
        {"nothing for 9.9 s", [](FakeVideoPlayer&) {}, 9.9, {}, 0},
        {"nothing for 10.2 s", [](FakeVideoPlayer&) {}, 10.2, {false}, 0},
        // Reported once however long it stays dark.
        {"nothing for 60 s", [](FakeVideoPlayer&) {}, 60, {false}, 0},
        {"an AV1 track it cannot decode",
         [](FakeVideoPlayer& p) {
             p.track = {fourCC('a', 'v', '0', '1'), false};
         },
         0.55,
         {true},
         0},
        {"an AV1 track it decodes",
         [](FakeVideoPlayer& p) {
             p.track = {fourCC('a', 'v', '0', '1'), true};
         },
         5,
         {},
         0},
        {"pictures decoded into an output",
         [](FakeVideoPlayer& p) {
             p.statistics_.decodedVideo = 3;
             p.videoOutput = true;
         },
         10.2,
         {},
         1},
        {"pictures decoded without an output",
         [](FakeVideoPlayer& p) { p.statistics_.decodedVideo = 3; },
         10.2,
         {false},
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        noPictures.clear();
        firstPictures = 0;
        playShown();
        // One player for all the cases: what the last one set goes.
        player->track = {};
        player->videoOutput = false;
        c.stream(*player);
        timers.advance(c.seconds);
        QCoreApplication::processEvents();
        EXPECT_EQ(noPictures, c.noPictures);
        EXPECT_EQ(firstPictures, c.firstPictures);
        stream->stop();
        EXPECT_TRUE(timers.pendingCount() == 0);
    }
}

TEST_F(LiveStreamInVirtualTimeTest, APictureAfterTheNoPictureReportCountsUntilTheWatchdogGivesUp)
{
    for (const double late : {100.0, 121.0}) {
        SCOPED_TRACE(late);
        firstPictures = 0;
        playShown();
        timers.advance(late);
        showPicture();
        EXPECT_EQ(firstPictures, late < 120 ? 1 : 0);
        stream->stop();
    }
}

TEST_F(LiveStreamInVirtualTimeTest, AStreamThatEndsBeforeItsFirstPictureConnectsAgainWhileThePictureIsAwaited)
{
    auto playedAfter = [&](qsizetype count) {
        return TestEventLoop::waitUntil([&] { return log.played.size() == count; });
    };
    playShown();
    // The camera did not answer in time: the player gave up.
    timers.advance(0.5);
    emit player->stateChanged(VideoPlayerState::error);
    timers.advance(1.9);
    EXPECT_EQ(log.played.size(), 1) << "connected again before the pause";
    timers.advance(0.2);
    ASSERT_TRUE(playedAfter(2)) << "never connected again";

    // Stills come at 10 s, once; the stream goes on being tried.
    timers.advance(8.0);
    EXPECT_EQ(noPictures, std::vector<bool>{false});
    emit player->stateChanged(VideoPlayerState::ended);
    timers.advance(2.1);
    ASSERT_TRUE(playedAfter(3));
    EXPECT_EQ(noPictures, std::vector<bool>{false}) << "a retry is no new wait";

    // Its late picture replaces the stills; a stream that ends after it is
    // not tried again here.
    showPicture();
    EXPECT_EQ(firstPictures, 1);
    emit player->stateChanged(VideoPlayerState::ended);
    timers.advance(5.0);
    TestEventLoop::spin(20);
    EXPECT_EQ(log.played.size(), 3);
    stream->stop();

    // Once the wait gave up, or after a stop, nothing is tried any more.
    playShown();
    timers.advance(121.0);
    emit player->stateChanged(VideoPlayerState::error);
    timers.advance(5.0);
    TestEventLoop::spin(20);
    EXPECT_EQ(log.played.size(), 4);
    stream->stop();
    playShown();
    emit player->stateChanged(VideoPlayerState::error);
    stream->stop();
    timers.advance(5.0);
    TestEventLoop::spin(20);
    EXPECT_EQ(log.played.size(), 5);
    EXPECT_TRUE(timers.pendingCount() == 0);
}

TEST_F(LiveStreamInVirtualTimeTest, PicturesThatStopAreSaidAtOnceAndStillsFollowUnlessTheyComeBack)
{
    playShown();
    showPicture();
    ASSERT_EQ(firstPictures, 1);

    timers.advance(1.9);
    EXPECT_TRUE(events.empty());
    timers.advance(0.3);
    EXPECT_EQ(events, std::vector<std::string>{"stopped"});
    timers.advance(7.7);
    EXPECT_EQ(events.size(), 1u);
    timers.advance(0.3);
    EXPECT_EQ(events, (std::vector<std::string>{"stopped", "stalled"}));

    decodePicture();
    timers.advance(0.1);
    EXPECT_EQ(events, (std::vector<std::string>{"stopped", "stalled", "resumed"}));
    // Pictures keep coming: nothing more to say.
    for (int i = 0; i < 50; ++i) {
        decodePicture();
        timers.advance(0.1);
    }
    EXPECT_EQ(events.size(), 3u);
    EXPECT_TRUE(noPictures.empty());
    EXPECT_EQ(firstPictures, 1);
}

// After a reconnect the stream has its whole wait again before stills
// replace its standing picture; it counts as stalled, not as unplayable.
TEST_F(LiveStreamInVirtualTimeTest, AReconnectStartsTheWaitForNewPicturesAgain)
{
    playShown();
    showPicture();
    timers.advance(6);
    router.announceRouteChange();
    ASSERT_TRUE(TestEventLoop::waitUntil([&] { return log.played.size() == 2; }));
    timers.advance(9.8);
    EXPECT_EQ(events, std::vector<std::string>{"stopped"});
    timers.advance(0.4);
    EXPECT_EQ(events, (std::vector<std::string>{"stopped", "stalled"}));
    EXPECT_TRUE(noPictures.empty());
    EXPECT_EQ(firstPictures, 1);
}

TEST_F(LiveStreamInVirtualTimeTest, TheVolumeRampsFromWhereItIsInStepsOfAThirtiethSecond)
{
    playShown();
    showPicture();
    // Left running: the watch for a picture that stops.
    ASSERT_EQ(timers.pendingCount(), 1);
    log.volumes.clear();
    stream->setVolume(0.5, 1.5);
    timers.advance(0.75);
    ASSERT_TRUE(stream->volume().has_value());
    EXPECT_NEAR(*stream->volume(), 0.75, 0.02);
    timers.advance(0.8);
    EXPECT_EQ(stream->volume(), std::optional(0.5));
    EXPECT_EQ(log.volumes.last(), 50);
    EXPECT_NEAR(log.volumes.size(), 1.5 / 0.033, 2);
    EXPECT_TRUE(std::is_sorted(log.volumes.rbegin(), log.volumes.rend()));
    EXPECT_EQ(timers.pendingCount(), 1);

    // A second ramp starts where the first one is now.
    stream->setVolume(1.0, 1.0);
    timers.advance(0.5);
    const double halfway = *stream->volume();
    EXPECT_NEAR(halfway, 0.75, 0.02);
    stream->setVolume(0.0, 1.0);
    timers.advance(0.1);
    EXPECT_LT(*stream->volume(), halfway);
    EXPECT_GT(*stream->volume(), 0.6);

    // The same value (within 0.001) is set at once, without a ramp.
    stream->setVolume(0.0, 0);
    log.volumes.clear();
    stream->setVolume(0.0005, 0.3);
    EXPECT_EQ(log.volumes, QList<int>{0});
}
