#include "Platform/PreviewOutput.h"
#include "Platform/QtPreviewOutput.h"
#include "Services/Sound/PreviewPlayer.h"

#include "Support/FakeSoundDevices.h"
#include "TestEventLoop.h"

#include <gtest/gtest.h>

#include <QAudioDevice>
#include <QMediaDevices>

namespace {

PcmBuffer mono(double rate)
{
    return PcmBuffer(PcmFormat::standard(rate, 1), 100);
}

} // namespace

TEST(PreviewPlayer, aLateCompletionDoesNotEndALaterPlayback)
{
    FakePreviewOutput::Log log;
    PreviewPlayer player(std::make_unique<FakePreviewOutput>(log));
    const QUuid a = QUuid::createUuid();
    const QUuid b = QUuid::createUuid();
    player.play(mono(48000), a);
    player.play(mono(48000), b);
    ASSERT_EQ(log.completions.size(), 2);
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
    log.startRefusal.reset();
    player.play(PcmBuffer({8000, 0, PcmFormat::SampleFormat::int16, true}, 10), QUuid::createUuid());
    EXPECT_FALSE(player.playingId());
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
