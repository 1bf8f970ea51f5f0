// The popup's chime through the sound server: every chime is heard on the
// server's speaker, one after another, close together, and again after the
// server was replaced by another.

#include "Platform/PulseChimeOutput.h"
#include "Services/Sound/PopupChime.h"

#include "Support/PrivateSoundServer.h"
#include "Support/SoundOnsets.h"
#include "Support/SpeakerRecording.h"
#include "TestEventLoop.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

// The chime's own samples laid out on a timeline, for the onset counter the
// server tests rely on.
TEST(SoundOnsets, CountsEachChimeOnceAlsoOverTheFadingEndOfTheOneBefore)
{
    const PcmBuffer chime = PopupChime::sound();
    ASSERT_EQ(chime.format().channels, 1);
    const int rate = int(chime.format().sampleRate);
    const auto* samples = reinterpret_cast<const qint16*>(chime.plane(0).constData());
    struct Case {
        const char* name;
        QList<double> starts; // seconds
        QList<std::pair<double, double>> holes; // silence in the recording: start and length, seconds
        int expected;
    };
    const QList<Case> cases{
        {"silence", {}, {}, 0},
        {"one chime", {0.5}, {}, 1},
        {"one chime with holes in the recording", {0.5}, {{0.6, 0.02}, {0.8, 0.05}}, 1},
        {"two chimes a second apart", {0.5, 1.5}, {}, 2},
        {"two chimes 0.2 s apart", {0.5, 0.7}, {}, 2},
        {"three chimes a third of a second apart", {0.5, 0.83, 1.16}, {}, 3},
    };
    for (const Case& c : cases) {
        std::vector<qint16> recording(std::size_t(3 * rate), 0);
        for (double start : c.starts) {
            const auto at = std::size_t(start * rate);
            for (qint64 i = 0; i < chime.frameLength() && at + std::size_t(i) < recording.size(); ++i) {
                const int mixed = recording[at + std::size_t(i)] + samples[i];
                recording[at + std::size_t(i)] = qint16(std::clamp(mixed, -32768, 32767));
            }
        }
        for (const auto& [start, length] : c.holes)
            std::fill_n(recording.begin() + std::ptrdiff_t(start * rate), std::ptrdiff_t(length * rate), qint16(0));
        EXPECT_EQ(SoundOnsets::find(recording, rate).size(), c.expected) << c.name;
    }
}

class ChimeOnASoundServer : public testing::TestWithParam<PrivateSoundServer::Kind> {
protected:
    void SetUp() override
    {
        TestEventLoop::ensureApplication();
        ASSERT_NO_FATAL_FAILURE(startServer());
    }

    void startServer()
    {
        // Its speaker and recording go first: they belong to the server before.
        speaker.reset();
        server = std::make_unique<PrivateSoundServer>(GetParam());
        ASSERT_TRUE(server->isRunning()) << server->error().toStdString();
        ASSERT_TRUE(server->addSpeaker(QStringLiteral("speaker"))) << server->error().toStdString();
        speaker = std::make_unique<SpeakerRecording>(QStringLiteral("speaker.monitor"));
        QString error;
        ASSERT_TRUE(speaker->start(&error)) << error.toStdString();
    }

    // Waits until `count` chimes were heard, and half a second more, in
    // which a chime too many would begin.
    qsizetype heardAfterWaitingFor(qsizetype count)
    {
        TestEventLoop::waitUntil([&] { return speaker->onsets().size() >= count; }, 15000);
        const double until = speaker->seconds() + 0.5;
        TestEventLoop::waitUntil([&] { return speaker->seconds() >= until; }, 15000);
        return speaker->onsets().size();
    }

    // What was heard when, for a failure's message.
    std::string heard()
    {
        QStringList times;
        for (double onset : speaker->onsets())
            times << QString::number(onset, 'f', 2);
        return QStringLiteral("chimes heard at %1 s of %2 s recorded %3")
            .arg(times.join(u' '))
            .arg(speaker->seconds(), 0, 'f', 2)
            .arg(speaker->recorderEnd())
            .toStdString();
    }

    const PcmBuffer chime = PopupChime::sound();
    std::unique_ptr<PrivateSoundServer> server;
    std::unique_ptr<SpeakerRecording> speaker;
};

TEST_P(ChimeOnASoundServer, EveryChimeIsHeardOneAfterAnotherAndCloseTogether)
{
    PulseChimeOutput output;
    // Each once the one before was heard (the sound a reused Qt sound
    // effect lost after a few).
    constexpr int oneByOne = 10;
    for (int i = 1; i <= oneByOne; ++i) {
        output.play(chime);
        ASSERT_EQ(heardAfterWaitingFor(i), i) << "chime " << i << ": " << heard();
    }
    // A third of a second apart, each while the one before still sounds.
    constexpr int close = 4;
    for (int i = 0; i < close; ++i) {
        output.play(chime);
        TestEventLoop::spin(330);
    }
    EXPECT_EQ(heardAfterWaitingFor(oneByOne + close), oneByOne + close) << heard();
    // Each chime's stream ends with its sound: nothing keeps playing.
    EXPECT_TRUE(TestEventLoop::waitUntil([&] { return server->playbackStreams() == QStringList(); }, 15000))
        << server->playbackStreams().value_or(QStringList{QStringLiteral("(no answer)")}).join(u' ').toStdString();
}

TEST_P(ChimeOnASoundServer, AChimeWithoutAServerIsLeftOutAndTheNextServerIsFound)
{
    PulseChimeOutput output;
    output.play(chime);
    ASSERT_EQ(heardAfterWaitingFor(1), 1) << heard();

    // The desktop's sound server ends; a chime meanwhile is not kept for
    // later. Then another server takes its place (a new session, a restart).
    speaker.reset();
    server.reset();
    qputenv("PULSE_SERVER", "unix:/nonexistent/native");
    output.play(chime);
    ASSERT_NO_FATAL_FAILURE(startServer());
    output.play(chime);
    EXPECT_EQ(heardAfterWaitingFor(1), 1) << "none, or the one played without a server came late; " << heard();
}

INSTANTIATE_TEST_SUITE_P(Servers, ChimeOnASoundServer,
                         testing::Values(PrivateSoundServer::Kind::pulseAudio, PrivateSoundServer::Kind::pipeWire),
                         [](const testing::TestParamInfo<PrivateSoundServer::Kind>& server) {
                             return server.param == PrivateSoundServer::Kind::pulseAudio ? "PulseAudio" : "PipeWire";
                         });

} // namespace
