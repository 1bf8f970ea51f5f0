#include "Platform/PreviewOutput.h"
#include "Platform/QtPreviewOutput.h"
#include "Services/Sound/PreviewPlayer.h"

#include "TestEventLoop.h"

#include <gtest/gtest.h>

#include <QAudioDevice>
#include <QMediaDevices>

namespace {

// Records what the player asks of its output; the test plays back.
class FakePreviewOutput : public PreviewOutput {
public:
    struct Log {
        int connects = 0;
        std::optional<PcmFormat> format;
        bool running = false;
        bool refuseStart = false;
        QList<std::function<void()>> completions;
    };

    explicit FakePreviewOutput(Log& log)
        : m_log(log)
    {
    }

    bool connect(const PcmFormat& format, QString*) override
    {
        ++m_log.connects;
        m_log.format = format;
        return true;
    }
    bool isRunning() const override { return m_log.running; }
    bool start(QString* error) override
    {
        if (m_log.refuseStart) {
            *error = QStringLiteral("kein Gerät");
            return false;
        }
        m_log.running = true;
        return true;
    }
    void pause() override { m_log.running = false; }
    void schedule(const PcmBuffer&, std::function<void()> playedBack) override { m_log.completions << playedBack; }
    void stopPlayback() override { }

private:
    Log& m_log;
};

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
    log.refuseStart = true;
    PreviewPlayer player(std::make_unique<FakePreviewOutput>(log));
    player.play(mono(48000), QUuid::createUuid());
    EXPECT_FALSE(player.playingId());
    log.refuseStart = false;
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
