// The talkback road as the running application builds it: the settings
// store's camera entry, the console session against a loopback console, the
// sound library and the talkback log, joined by TalkbackSources::live. The
// console answers the talkback session with a loopback receiver's address.
#include "AudioTestKit.h"
#include "Support/FakeAudioInput.h"
#include "TestEventLoop.h"
#include "UdpTestReceiver.h"

#include "ConsoleTestServer.h"
#include "FakeClock.h"
#include "Support/FakeConnectionRouter.h"
#include "Support/SettingsStoreHarness.h"

#include "Platform/UdpTalkbackConnection.h"
#include "Services/Console/ProtectSession.h"
#include "Services/Sound/MicrophoneCapture.h"
#include "Services/Sound/SoundResources.h"
#include "Services/Sound/SoundStore.h"
#include "Services/Talkback/TalkbackLog.h"
#include "Services/Talkback/TalkbackService.h"
#include "Services/Talkback/TalkbackSources.h"

#include <opus.h>

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace {

// The path prefix shared by the routes the test console answers and the requests looked up
// afterwards.
const QByteArray api = "/proxy/protect/integration";

// The RMS of the Opus payloads of RTP datagrams, decoded at 48 kHz mono.
double decodedRms(const std::vector<UdpTestReceiver::Datagram>& datagrams)
{
    int error = 0;
    OpusDecoder* decoder = opus_decoder_create(48000, 1, &error);
    // 5760 samples are 120 ms at 48 kHz, the longest span one Opus packet can hold, so a packet of
    // any length fits.
    std::vector<float> frame(5760);
    double sum = 0;
    qint64 count = 0;
    for (const auto& datagram : datagrams) {
        // Skips the fixed RTP header of 12 bytes. This holds as long as the packets carry neither
        // contributing sources nor a header extension.
        const QByteArray payload = datagram.bytes.mid(12);
        const int samples = opus_decode_float(decoder, reinterpret_cast<const unsigned char*>(payload.constData()),
                                              opus_int32(payload.size()), frame.data(), int(frame.size()), 0);
        for (int i = 0; i < samples; ++i)
            sum += double(frame[size_t(i)]) * frame[size_t(i)];
        // Opus returns a negative number for a packet it cannot decode. The loop above then does
        // not run and nothing is added here, so such a packet leaves the average alone.
        count += std::max(samples, 0);
    }
    opus_decoder_destroy(decoder);
    // Nothing decoded gives 0 instead of a division by zero, and so fails the tests that ask for a
    // minimum level.
    return count > 0 ? std::sqrt(sum / double(count)) : 0.0;
}

// Builds the whole chain from settings to service for each test. The members depend on their
// order: each is constructed from those above it, and destruction runs the other way, so the
// service goes before the microphone, sounds, session and log it works with.
class TalkbackConsoleTests : public testing::Test {
public:
    static void SetUpTestSuite() { TestEventLoop::ensureApplication(); }

    // Runs after the members are built, so the service already exists when the address, key and
    // mappings are stored; it has to read them when it needs them.
    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid());
        ASSERT_TRUE(console.listen());
        // Two cameras that differ in their speaker: "abc" can be talked to, "def" cannot. The door
        // and yard entries below point at one each.
        console.route("GET", api + "/v1/cameras",
                      TestResponse::json(R"([{"id":"abc","name":"Tür","featureFlags":{"hasSpeaker":true,"hasMic":true}},
                                             {"id":"def","name":"Hof","featureFlags":{"hasSpeaker":false}}])"));
        console.route("POST", api + "/v1/cameras/abc/talkback-session",
                      TestResponse::talkbackSession(QStringLiteral("127.0.0.1"), receiver.port()));

        settings->setProtectHost(console.address());
        ASSERT_TRUE(settings->setProtectAPIKey(QStringLiteral("console-api-key")));
        settings->setProtectCertificateFingerprint(console.fingerprint());
        door.label = QStringLiteral("Haustür");
        door.webhookId = QStringLiteral("haustuer");
        door.protectCameraId = QStringLiteral("abc");
        yard.label = QStringLiteral("Hof");
        yard.webhookId = QStringLiteral("hof");
        yard.protectCameraId = QStringLiteral("def");
        settings->setMappings({door, yard});
    }

    // Call it last in a test. The service is destroyed first because it still writes through the
    // log, and after the log is gone the sink must not be used again.
    QString logText()
    {
        // The writer thread has written every line once the log is gone.
        service.reset();
        log.reset();
        QFile file(logPath);
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(file.readAll());
    }

    QTemporaryDir folder;
    ConsoleTestServer console;
    UdpTestReceiver receiver;
    StoreHarness harness;
    std::unique_ptr<SettingsStore> settings = harness.make();
    WebhookMapping door;
    WebhookMapping yard;
    FakeConnectionRouter router;
    FakeClock clock;
    ProtectSession session{ProtectSession::Environment{*settings, router, clock.function()}};
    QString logPath = folder.filePath(QStringLiteral("logs/talkback.log"));
    std::unique_ptr<TalkbackLog> log = std::make_unique<TalkbackLog>(logPath);
    // Looks up the log at each call through the fixture instead of holding the log itself. It
    // stands before the sound store, microphone and service because all three are given it.
    TalkbackLogWriter sink = [this](const QString& line) { log->write(line); };
    SoundStore sounds{harness.defaults, folder.filePath(QStringLiteral("sounds")),
                      SoundResources(SoundResources::defaultDirectory(QCoreApplication::applicationDirPath())),
                      std::nullopt, sink};
    FakeAudioInput input{FakeAudioInput::Devices::oneMicrophone};
    MicrophoneCapture microphone{input, sink};
    std::unique_ptr<TalkbackService> service =
        std::make_unique<TalkbackService>(TalkbackSources::live(*settings, session, sounds, sink), router, microphone,
                                          [] { return new UdpTalkbackConnection(); });
};

} // namespace

TEST_F(TalkbackConsoleTests, theConsolesSessionCarriesAnAnnouncementToTheCameraSpeaker)
{
    // Before the console's cameras are known nothing can talk.
    EXPECT_FALSE(service->canTalk(door));
    session.reconnect();
    ASSERT_TRUE(TestEventLoop::waitUntil([&] { return session.cameras().size() == 2; }));
    EXPECT_TRUE(service->canTalk(door));
    // The yard's camera is known by now but has no speaker, so a known camera alone is not enough.
    EXPECT_FALSE(service->canTalk(yard));

    const Announcement announcement = SoundSettings::bundledBinGleichDa();
    ASSERT_TRUE(sounds.settings().announcement(announcement.id));
    // Only says that the start was accepted; asking the console and reading the sound follow
    // later, which is why the phase is waited for.
    EXPECT_EQ(service->play(announcement, door.entryId), PlayStart::started);
    ASSERT_TRUE(TestEventLoop::waitUntil(
        [&] { return service->activity() && service->activity()->phase == TalkbackActivity::Phase::live; }, 10000));
    // 2.7 s of speech in 20 ms packets, sent at the pace it plays.
    ASSERT_TRUE(TestEventLoop::waitUntil([&] { return !service->activity(); }, 15000));
    EXPECT_FALSE(service->notice());
    // 2.7 s in steps of 20 ms make about 135 packets; 130 leaves a little room. The receiver may
    // still be taking in the last ones when the activity ends, so the count is waited for as well.
    ASSERT_TRUE(TestEventLoop::waitUntil([&] { return receiver.count() >= 130; }));

    // One announcement asks for exactly one session, with the stored key in its header.
    const QList<RecordedRequest> requests = console.requestsTo(api + "/v1/cameras/abc/talkback-session");
    ASSERT_EQ(requests.size(), 1);
    EXPECT_EQ(requests[0].method, QByteArray("POST"));
    EXPECT_EQ(requests[0].header("X-API-KEY"), QByteArray("console-api-key"));
    // The address looked up is the one from the console's answer, with the receiver's own port.
    ASSERT_EQ(router.talkbackLookups.size(), 1);
    EXPECT_EQ(router.talkbackLookups[0].host, QStringLiteral("127.0.0.1"));
    EXPECT_EQ(router.talkbackLookups[0].port, receiver.port());

    const std::vector<UdpTestReceiver::Datagram> datagrams = receiver.datagrams();
    // RTP version 2, dynamic payload type, sequence numbers one apart.
    EXPECT_EQ(quint8(datagrams[0].bytes[0]) >> 6, 2);
    for (size_t i = 1; i < datagrams.size(); ++i) {
        const auto sequence = [&](size_t at) {
            // Bytes 2 and 3 hold the number with the high byte first: 0x01 and 0x02 give 258.
            return (quint16(quint8(datagrams[at].bytes[2])) << 8) | quint8(datagrams[at].bytes[3]);
        };
        // The cast back to 16 bits lets the number wrap, so 65535 is rightly followed by 0.
        ASSERT_EQ(quint16(sequence(i - 1) + 1), sequence(i)) << i;
    }
    // Speech, not silence.
    EXPECT_GT(decodedRms(datagrams), 0.01);

    // The loudness measured on the way is kept in the library.
    EXPECT_TRUE(sounds.settings().announcement(announcement.id)->loudnessGain.has_value());

    // Taken after the checks on the service, because reading the log destroys it.
    const QString written = logText();
    EXPECT_TRUE(written.contains(QStringLiteral("Talkback: Sitzung anfordern \u2013 Haustür (abc)")))
        << qPrintable(written);
    EXPECT_TRUE(
        written.contains(QStringLiteral("Talkback: Ziel 127.0.0.1:%1, opus, 24000 Hz, 16 Bit").arg(receiver.port())))
        << qPrintable(written);
    EXPECT_TRUE(written.contains(QStringLiteral("Talkback: Ansage „Bin gleich da“ an Haustür")));
}

TEST_F(TalkbackConsoleTests, aCameraTheConsoleRefusesReportsTheConsolesErrorToItsPopup)
{
    session.reconnect();
    ASSERT_TRUE(TestEventLoop::waitUntil([&] { return session.cameras().size() == 2; }));
    // Changed only after the cameras have arrived, so the service still considers the door able to
    // talk and the refusal comes from the session request itself.
    console.route("POST", api + "/v1/cameras/abc/talkback-session", TestResponse::empty(404));
    // The start still succeeds, since the refusal arrives later and shows up as a notice.
    EXPECT_EQ(service->play(SoundSettings::bundledPaket(), door.entryId), PlayStart::started);
    ASSERT_TRUE(TestEventLoop::waitUntil([&] { return service->notice().has_value(); }, 10000));
    EXPECT_FALSE(service->activity());
    EXPECT_EQ(service->notice()->entryId, door.entryId);
    EXPECT_FALSE(service->notice()->text.isEmpty());
    // Without a session there is no target, so not a single packet may have gone out.
    EXPECT_EQ(receiver.count(), 0u);
}

TEST_F(TalkbackConsoleTests, aHeldTalkButtonStreamsTheMicrophoneThroughTheConsolesSession)
{
    session.reconnect();
    ASSERT_TRUE(TestEventLoop::waitUntil([&] { return session.cameras().size() == 2; }));
    service->startTalking(door.entryId);
    ASSERT_TRUE(TestEventLoop::waitUntil(
        [&] { return service->activity() && service->activity()->phase == TalkbackActivity::Phase::live; }, 10000));
    // The microphone is open once the stream is live, so the buffer handed over next has a
    // receiver.
    ASSERT_EQ(input.openCaptures, 1);
    // Half a second of a 440 Hz tone from the microphone, then the release.
    input.onBuffer(AudioTestKit::floatBuffer(AudioTestKit::sine(48000, 440.0, 0.25, 24000), 48000, 1));
    service->stopTalking();
    // The microphone closes within stopTalking, although the stream still has sound to send.
    EXPECT_EQ(input.openCaptures, 0);
    // The rest is sent after the release; the packets can be counted only when no stream is
    // draining.
    ASSERT_TRUE(TestEventLoop::waitUntil([&] { return service->drainingCount() == 0; }, 10000));
    EXPECT_FALSE(service->notice());
    // 0.5 s of tone and 0.3 s of closing silence in 20 ms packets.
    ASSERT_GE(receiver.count(), 37u);
    // The average includes the closing silence, which pulls it below the level of the tone alone.
    EXPECT_GT(decodedRms(receiver.datagrams()), 0.05);
    EXPECT_EQ(console.requestsTo(api + "/v1/cameras/abc/talkback-session").size(), 1);

    const QString written = logText();
    EXPECT_TRUE(written.contains(QStringLiteral("Talkback: Mikrofon offen für Haustür")));
    EXPECT_TRUE(written.contains(QStringLiteral("Talkback: Mikrofon zu")));
}
