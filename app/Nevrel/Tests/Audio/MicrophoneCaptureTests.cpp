#include "Platform/QtAudioInputBackend.h"
#include "Services/Sound/MicrophoneCapture.h"

#include "Support/FakeAudioInput.h"
#include "Support/PrivateSoundServer.h"
#include "TestEventLoop.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>

TEST(MicrophoneCapture, oneCaptureAtATimeOnTheChosenOrDefaultInput)
{
    FakeAudioInput backend(FakeAudioInput::Devices::usbAndBuiltIn);
    QStringList log;
    MicrophoneCapture microphone(backend, [&](const QString& line) { log << line; });
    microphone.stop(); // idle: nothing happens
    ASSERT_TRUE(microphone.start(QStringLiteral("usb-1"), {}, {}));
    ASSERT_TRUE(microphone.start(QStringLiteral("usb-1"), {}, {}));
    EXPECT_EQ(backend.openCaptures, 1);
    EXPECT_EQ(backend.opened.last(), (AudioInputDevice{"usb-1", "USB-Mikrofon"}));
    EXPECT_EQ(log.last(), QStringLiteral("Mikrofon: 48000 Hz, 1 Kanal/Kanäle"));

    // An unknown device records from the default input without a word.
    const int lines = static_cast<int>(log.size());
    ASSERT_TRUE(microphone.start(QStringLiteral("gone"), {}, {}));
    EXPECT_EQ(backend.opened.last(), std::nullopt);
    EXPECT_EQ(log.size(), lines + 1);
    microphone.stop();
    EXPECT_EQ(backend.openCaptures, 0);
    EXPECT_FALSE(microphone.isCapturing());
}

TEST(MicrophoneCapture, aChosenDeviceThatDoesNotOpenFallsBackToTheDefaultInput)
{
    FakeAudioInput backend(FakeAudioInput::Devices::usbAndBuiltIn);
    QStringList log;
    MicrophoneCapture microphone(backend, [&](const QString& line) { log << line; });
    backend.refusal = QStringLiteral("Gerät belegt");
    backend.refusingUid = QStringLiteral("usb-1");
    ASSERT_TRUE(microphone.start(QStringLiteral("usb-1"), {}, {}));
    EXPECT_TRUE(microphone.isCapturing());
    EXPECT_EQ(backend.opened,
              (QList<std::optional<AudioInputDevice>>{AudioInputDevice{"usb-1", "USB-Mikrofon"}, std::nullopt}));
    EXPECT_EQ(log,
              (QStringList{QStringLiteral("Mikrofon „USB-Mikrofon“ nicht wählbar (Gerät belegt) – nehme den Standard"),
                           QStringLiteral("Mikrofon: 48000 Hz, 1 Kanal/Kanäle")}));
    EXPECT_EQ(backend.openCaptures, 1);
}

TEST(MicrophoneCapture, unusableInputs)
{
    FakeAudioInput backend(FakeAudioInput::Devices::usbAndBuiltIn);
    QStringList log;
    MicrophoneCapture microphone(backend, [&](const QString& line) { log << line; });
    backend.format.setSampleRate(0);
    EXPECT_FALSE(microphone.start(std::nullopt, {}, {}));
    EXPECT_TRUE(backend.opened.isEmpty());
    EXPECT_TRUE(log.isEmpty());

    backend.format.setSampleRate(44100);
    backend.refusal = QStringLiteral("Gerät belegt");
    EXPECT_FALSE(microphone.start(std::nullopt, {}, {}));
    EXPECT_EQ(log, QStringList{QStringLiteral("Mikrofon startet nicht: Gerät belegt")});
    EXPECT_FALSE(microphone.isCapturing());

    // A default input that is not listed gives no default device.
    backend.defaultDevice = AudioInputDevice{"hidden", "Versteckt"};
    EXPECT_FALSE(microphone.defaultInputDevice());
    backend.defaultDevice = AudioInputDevice{"builtin", "Eingebaut"};
    EXPECT_EQ(microphone.defaultInputDevice(), backend.defaultDevice);
}

TEST(MicrophoneCapture, withoutAnInputDeviceNothingStarts)
{
    TestEventLoop::ensureApplication();
    QtAudioInputBackend backend;
    if (!backend.inputDevices().isEmpty()) {
        GTEST_SKIP() << "this machine has an audio input";
    }
    QStringList log;
    MicrophoneCapture microphone(backend, [&](const QString& line) { log << line; });
    EXPECT_FALSE(microphone.start(std::nullopt, {}, {}));
    EXPECT_FALSE(microphone.isCapturing());
    EXPECT_FALSE(microphone.defaultInputDevice());
    EXPECT_TRUE(log.isEmpty());
}

// Talk reaches the camera only as fast as the sound server hands the
// recording over: it must come in encoder-sized pieces, not in the server's
// own multi-second fragments, whole frames only, and at every press, not
// just the first. One sound server per process (Qt keeps its connection to
// the first): ctest runs each case in a process of its own.
class MicrophoneOnASoundServer : public testing::TestWithParam<PrivateSoundServer::Kind> {
protected:
    void SetUp() override { ASSERT_TRUE(server.isRunning()) << server.error().toStdString(); }

    // The capture through Qt's audio input, made once the server is set up.
    // At a release it waits for the server as long as only a hang takes:
    // the program's own bound on that wait is for a person at the desk, and
    // a loaded machine's sound server may well need longer.
    void startCapture()
    {
        TestEventLoop::ensureApplication();
        backend = std::make_unique<QtAudioInputBackend>(std::chrono::seconds(10));
        microphone = std::make_unique<MicrophoneCapture>(*backend, [this](const QString& line) { log << line; });
    }

    PrivateSoundServer server{GetParam()};
    QStringList log;
    std::unique_ptr<QtAudioInputBackend> backend;
    std::unique_ptr<MicrophoneCapture> microphone;
};

TEST_P(MicrophoneOnASoundServer, everyPressHandsOverSmallPieces)
{
    startCapture();
    const int rate = backend->inputFormat(std::nullopt).sampleRate();
    ASSERT_GT(rate, 0);

    for (int press = 1; press <= 3; ++press) {
        std::mutex mutex; // guards frames and misaligned, written on the capture thread
        QList<qint64> frames;
        int misaligned = 0;
        ASSERT_TRUE(microphone->start(
            std::nullopt,
            [&](const QAudioBuffer& buffer) {
                std::lock_guard lock(mutex);
                frames << buffer.frameCount();
                misaligned += buffer.byteCount() % buffer.format().bytesPerFrame() != 0;
            },
            [] {}))
            << log.join(u'\n').toStdString();
        // Half a second of sound, however long the machine takes to deliver it.
        const bool heard = TestEventLoop::waitUntil(
            [&] {
                std::lock_guard lock(mutex);
                qint64 total = 0;
                for (qint64 count : frames)
                    total += count;
                return total >= rate / 2 && frames.size() >= 2;
            },
            15000);
        microphone->stop();

        std::lock_guard lock(mutex);
        ASSERT_TRUE(heard) << "press " << press << ": " << frames.size() << " pieces";
        // The usual piece: a reader the busy machine held back gets a few
        // bigger ones as it catches up, which is not what is asked here.
        QList<qint64> sorted = frames;
        std::sort(sorted.begin(), sorted.end());
        const double medianMs = 1000.0 * double(sorted.at(sorted.size() / 2)) / rate;
        EXPECT_LE(medianMs, 30.0) << "press " << press << ": " << frames.size() << " pieces";
        EXPECT_EQ(misaligned, 0);
    }
}

// Talking on the default input while the user makes another microphone the
// default: the capture tells its owner (which ends the talk), and the next
// press records from the new default.
TEST_P(MicrophoneOnASoundServer, aNewDefaultInputDuringTalkIsNoticed)
{
    ASSERT_TRUE(server.addSilentSource(QStringLiteral("headset")));
    startCapture();

    std::atomic<int> buffers = 0;
    int changes = 0;
    ASSERT_TRUE(microphone->start(
        std::nullopt, [&](const QAudioBuffer&) { ++buffers; }, [&] { ++changes; }))
        << log.join(u'\n').toStdString();
    ASSERT_TRUE(TestEventLoop::waitUntil([&] { return buffers > 2; }, 15000));
    ASSERT_EQ(server.recordingSources(), QStringList{QStringLiteral("sine")});
    EXPECT_EQ(changes, 0);

    ASSERT_TRUE(server.setDefaultSource(QStringLiteral("headset")));
    EXPECT_TRUE(TestEventLoop::waitUntil([&] { return changes > 0; }, 15000));
    microphone->stop();
    EXPECT_EQ(changes, 1);

    ASSERT_TRUE(microphone->start(
        std::nullopt, [](const QAudioBuffer&) {}, [] {}));
    EXPECT_TRUE(TestEventLoop::waitUntil(
        [&] { return server.recordingSources() == QStringList{QStringLiteral("headset")}; }, 15000))
        << server.recordingSources().join(u' ').toStdString();
    microphone->stop();
}

// What the user said up to the release goes out: the sound the server still
// holds at the release (a part of its period) is gathered before the
// capture ends. The tone turns into a marker a tenth of a second before the
// release; all of the marker that went into the microphone before the
// release must arrive, but for what the server had not yet read from the
// pipe (the microphone's own buffer, which a busy machine leaves fuller)
// and the one 10 ms piece written while that was looked at.
TEST_P(MicrophoneOnASoundServer, soundBeforeTheReleaseIsHandedOver)
{
    startCapture();
    const int rate = backend->inputFormat(std::nullopt).sampleRate();
    ASSERT_EQ(rate, RealTimeTone::sampleRate);

    for (int press = 1; press <= 3; ++press) {
        std::atomic<qint64> heard = 0;
        std::atomic<qint64> markers = 0;
        ASSERT_TRUE(microphone->start(
            std::nullopt,
            [&](const QAudioBuffer& buffer) {
                const QAudioFormat format = buffer.format();
                const auto* data = buffer.constData<char>();
                for (qsizetype frame = 0; frame < buffer.frameCount(); ++frame) {
                    markers +=
                        RealTimeTone::isMarker(format.normalizedSampleValue(data + frame * format.bytesPerFrame()));
                }
                heard += buffer.frameCount();
            },
            [] {}))
            << log.join(u'\n').toStdString();
        ASSERT_TRUE(TestEventLoop::waitUntil([&] { return heard >= rate / 5; }, 15000)) << "press " << press;
        const qint64 before = server.tone().markedFrames();
        server.tone().mark();
        ASSERT_TRUE(
            TestEventLoop::waitUntil([&] { return server.tone().markedFrames() >= before + rate / 10; }, 15000));
        const qint64 unread = server.tone().framesInPipe();
        const qint64 spoken = server.tone().markedFrames() - before;
        microphone->stop();
        EXPECT_GE(markers + unread + RealTimeTone::sampleRate / 100, spoken)
            << "press " << press << ": " << markers << " of " << spoken << " marker frames sent, " << unread
            << " still in the pipe at the release";
        server.tone().unmark();
    }
}

INSTANTIATE_TEST_SUITE_P(Servers, MicrophoneOnASoundServer,
                         testing::Values(PrivateSoundServer::Kind::pulseAudio, PrivateSoundServer::Kind::pipeWire),
                         [](const testing::TestParamInfo<PrivateSoundServer::Kind>& server) {
                             return server.param == PrivateSoundServer::Kind::pulseAudio ? "PulseAudio" : "PipeWire";
                         });
