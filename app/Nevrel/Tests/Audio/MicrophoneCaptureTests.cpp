#include "Services/Sound/MicrophoneCapture.h"
#include "Services/Sound/QtAudioInputBackend.h"

#include "TestEventLoop.h"

#include <gtest/gtest.h>

namespace {

class FakeCapture : public AudioCapture {
public:
    explicit FakeCapture(int& open) : m_open(open) { ++m_open; }
    ~FakeCapture() override { --m_open; }

private:
    int& m_open;
};

class FakeInputBackend : public AudioInputBackend {
public:
    QList<AudioInputDevice> devices{{"usb-1", "USB-Mikrofon"}, {"builtin", "Eingebaut"}};
    std::optional<AudioInputDevice> defaultDevice = AudioInputDevice{"builtin", "Eingebaut"};
    QAudioFormat format;
    QString refusal;
    int openCaptures = 0;
    QList<std::optional<AudioInputDevice>> opened;

    FakeInputBackend()
    {
        format.setSampleRate(48000);
        format.setChannelCount(1);
        format.setSampleFormat(QAudioFormat::Float);
    }

    QList<AudioInputDevice> inputDevices() const override { return devices; }
    std::optional<AudioInputDevice> defaultInputDevice() const override { return defaultDevice; }
    QAudioFormat inputFormat(const std::optional<AudioInputDevice>&) const override { return format; }
    std::unique_ptr<AudioCapture> open(const std::optional<AudioInputDevice>& device, const QAudioFormat&,
                                       BufferCallback, std::function<void()>, QString* error) override
    {
        opened << device;
        if (!refusal.isEmpty()) {
            *error = refusal;
            return nullptr;
        }
        return std::make_unique<FakeCapture>(openCaptures);
    }
};

} // namespace

TEST(MicrophoneCapture, oneCaptureAtATimeOnTheChosenOrDefaultInput)
{
    FakeInputBackend backend;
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

TEST(MicrophoneCapture, unusableInputs)
{
    FakeInputBackend backend;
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
