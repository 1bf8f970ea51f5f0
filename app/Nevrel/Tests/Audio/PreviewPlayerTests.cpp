/*
 * Tests the preview player first on a fake output and then through Qt on real sound servers. The
 * fake notes connects, state and completions in a log, and the tests call those completions by
 * hand, which lets them arrive late or out of turn. The second half starts a private PulseAudio or
 * PipeWire server, records what its speaker plays and checks that repeated previews are heard and
 * end by themselves. In both halves playingId() tells whether a playback is still considered
 * running.
 */
#include "Platform/PreviewOutput.h"
#include "Platform/QtPreviewOutput.h"
#include "Services/Sound/PopupChime.h"
#include "Services/Sound/PreviewPlayer.h"

#include "Support/FakeSoundDevices.h"
#include "Support/PrivateSoundServer.h"
#include "Support/SpeakerRecording.h"
#include "TestEventLoop.h"

#include <gtest/gtest.h>

#include <QAudioDevice>
#include <QMediaDevices>

#include <memory>
#include <optional>

namespace {

PcmBuffer mono(double rate)
{
    return PcmBuffer(PcmFormat::standard(rate, 1), 100);
}

} // namespace

TEST(PreviewPlayer, aLateCompletionDoesNotEndALaterPlayback)
{
    // Declared before the player, whose output writes into it, so that it also outlives the
    // player.
    FakePreviewOutput::Log log;
    PreviewPlayer player(std::make_unique<FakePreviewOutput>(log));
    const QUuid a = QUuid::createUuid();
    const QUuid b = QUuid::createUuid();
    player.play(mono(48000), a);
    player.play(mono(48000), b);
    ASSERT_EQ(log.completions.size(), 2);
    // The completion of `a` arrives while `b` is playing. It must neither clear the id nor pause
    // the output.
    log.completions[0]();
    EXPECT_EQ(player.playingId(), b);
    EXPECT_TRUE(log.running);

    // Played to the end: nothing playing, output paused.
    log.completions[1]();
    EXPECT_FALSE(player.playingId());
    EXPECT_FALSE(log.running);

    // Stop, then the same again at once: the new playback keeps its id.
    player.play(mono(48000), a);
    player.stop();
    EXPECT_FALSE(player.playingId());
    player.play(mono(48000), a);
    // Completions 2 and 3 belong to two playbacks with the same id, and 2 is the stopped one.
    // Comparing ids would end the new playback here, so the player has to tell the playbacks
    // themselves apart.
    log.completions[2]();
    EXPECT_EQ(player.playingId(), a);
}

TEST(PreviewPlayer, reconnectsOnlyForAnotherFormat)
{
    FakePreviewOutput::Log log;
    PreviewPlayer player(std::make_unique<FakePreviewOutput>(log));
    player.play(mono(48000), QUuid::createUuid());
    player.play(mono(48000), QUuid::createUuid());
    EXPECT_EQ(log.connects, 1);
    // 16-bit interleaved stereo is played as float planes of the same rate.
    player.play(PcmBuffer({22050, 2, PcmFormat::SampleFormat::int16, true}, 10), QUuid::createUuid());
    // The connection follows the converted format, not that of the buffer handed in.
    EXPECT_EQ(log.connects, 2);
    EXPECT_EQ(log.format, PcmFormat::standard(22050, 2));
}

TEST(PreviewPlayer, failuresLeaveNothingPlaying)
{
    FakePreviewOutput::Log log;
    log.startRefusal = QStringLiteral("kein Gerät");
    PreviewPlayer player(std::make_unique<FakePreviewOutput>(log));
    player.play(mono(48000), QUuid::createUuid());
    EXPECT_FALSE(player.playingId());
    // The output would start again from here on, so the second failure comes from the buffer's
    // format, which has no channels.
    log.startRefusal.reset();
    player.play(PcmBuffer({8000, 0, PcmFormat::SampleFormat::int16, true}, 10), QUuid::createUuid());
    EXPECT_FALSE(player.playingId());
    // Neither attempt got as far as handing the output a completion.
    EXPECT_TRUE(log.completions.isEmpty());
}

TEST(PreviewPlayer, withoutAnOutputDeviceNothingPlays)
{
    TestEventLoop::ensureApplication();
    if (!QMediaDevices::audioOutputs().isEmpty()) {
        GTEST_SKIP() << "this machine has an audio output";
    }
    PreviewPlayer player(std::make_unique<QtPreviewOutput>());
    player.play(mono(48000), QUuid::createUuid());
    EXPECT_FALSE(player.playingId());
}

namespace {

// The player through this computer's real output, on a sound server of the
// test's own whose speaker is recorded.
class PreviewOnASoundServer : public testing::TestWithParam<PrivateSoundServer::Kind> {
protected:
    // Each step needs the one before: the server has to run before it gets a speaker, and the
    // speaker has to exist before its monitor, the source that repeats what it plays, can be
    // recorded.
    void SetUp() override
    {
        TestEventLoop::ensureApplication();
        server = std::make_unique<PrivateSoundServer>(GetParam());
        ASSERT_TRUE(server->isRunning()) << server->error().toStdString();
        ASSERT_TRUE(server->addSpeaker(QStringLiteral("speaker"))) << server->error().toStdString();
        speaker = std::make_unique<SpeakerRecording>(QStringLiteral("speaker.monitor"));
        QString error;
        ASSERT_TRUE(speaker->start(&error)) << error.toStdString();
    }

    // `from` is a time on the recording's own clock, taken from speaker->seconds() before the
    // playback starts.
    bool heardAfter(double from)
    {
        return TestEventLoop::waitUntil([&] { return speaker->soundBeganAfter(from); }, 10000);
    }

    // Text for failure messages. A server that does not answer is shown as such, so it is not
    // confused with one that has no streams.
    std::string heard()
    {
        const QStringList streams = server->playbackStreams().value_or(QStringList{QStringLiteral("(no answer)")});
        return (speaker->heard() + QStringLiteral("; streams: ") + streams.join(u' ')).toStdString();
    }

    std::unique_ptr<PrivateSoundServer> server;
    // Declared after the server, so the recording ends before the server it listens to goes away.
    std::unique_ptr<SpeakerRecording> speaker;
};

// Each preview opens a new stream on the server. Played, stopped and played
// again a moment later, again and again in the same format: every one is
// heard and ends by itself, and so does the next one afterwards (streams
// whose buffer had shrunk with each one stayed silent and never ended).
TEST_P(PreviewOnASoundServer, APreviewStartedAgainRightAfterItsStopIsHeardToItsEnd)
{
    PreviewPlayer player(std::make_unique<QtPreviewOutput>());
    const PcmBuffer chime = PopupChime::sound();
    // play() returns a message on failure and nothing on success; this turns it into a result that
    // prints the message when the check fails.
    const auto play = [&](const QUuid& id) {
        const std::optional<QString> failed = player.play(chime, id);
        return failed ? testing::AssertionFailure() << failed->toStdString() : testing::AssertionSuccess();
    };
    const QUuid id = QUuid::createUuid();
    constexpr int tries = 6;
    for (int i = 1; i <= tries; ++i) {
        SCOPED_TRACE(testing::Message() << "try " << i);
        double from = speaker->seconds();
        ASSERT_TRUE(play(id));
        // The sound has to be heard before the stop, so that stop() hits a stream that is really
        // playing.
        ASSERT_TRUE(heardAfter(from)) << "not heard before its stop: " << heard();
        player.stop();
        // Gives the stopped sound a second to die away, so that what is heard after the next time
        // mark belongs to the replay.
        TestEventLoop::spin(1000);

        from = speaker->seconds();
        ASSERT_TRUE(play(id));
        EXPECT_TRUE(heardAfter(from)) << "the replay was not heard: " << heard();
        // No stop() this time: the id has to be cleared by the playback's own end. The loop must
        // not go on without it, or the next try would start over a running playback.
        ASSERT_TRUE(TestEventLoop::waitUntil([&] { return !player.playingId(); }, 10000))
            << "the replay did not end: " << heard();
    }
    // Another announcement in the same format afterwards.
    const double from = speaker->seconds();
    ASSERT_TRUE(play(QUuid::createUuid()));
    EXPECT_TRUE(heardAfter(from)) << "the next preview was not heard: " << heard();
    EXPECT_TRUE(TestEventLoop::waitUntil([&] { return !player.playingId(); }, 10000))
        << "the next preview did not end: " << heard();
    // Compared with an empty list because the answer is optional: a server that gives none is
    // unequal to it and does not pass for one without streams.
    EXPECT_TRUE(TestEventLoop::waitUntil([&] { return server->playbackStreams() == QStringList(); }, 15000))
        << "still open once it ended: " << heard();
}

// Runs the test once for each server. The names become part of the test names, which may contain
// only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Servers, PreviewOnASoundServer,
                         testing::Values(PrivateSoundServer::Kind::pulseAudio, PrivateSoundServer::Kind::pipeWire),
                         [](const testing::TestParamInfo<PrivateSoundServer::Kind>& server) {
                             return server.param == PrivateSoundServer::Kind::pulseAudio ? "PulseAudio" : "PipeWire";
                         });

} // namespace
