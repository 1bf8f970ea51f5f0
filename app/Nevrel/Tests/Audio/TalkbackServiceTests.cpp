/*
 * Drives the talkback service from a button press or an announcement to UDP packets on a local
 * port, with the console, the microphone and the network route replaced by fakes. A session
 * request goes into a list, its answer comes back through the event loop, and the service then
 * opens its source and sends Opus packets to the receiver. The fixture's fields are the world the
 * service sees, and tests change them between steps to cause failures or hold an answer back.
 * Since the steps run in the event loop, tests wait for a phase or a count rather than checking at
 * once. The last test covers the conversion of sample buffers by itself.
 */
#include "AudioTestKit.h"
#include "Support/FakeAudioInput.h"
#include "TestEventLoop.h"
#include "UdpTestReceiver.h"

#include "Media/Audio/AnnouncementAudio.h"
#include "Media/Audio/PcmAudioBuffer.h"
#include "Platform/UdpTalkbackConnection.h"
#include "Services/Sound/MicrophoneCapture.h"
#include "Services/Talkback/TalkbackService.h"
#include "Support/FakeConnectionRouter.h"

#include <opus.h>

#include <QCoreApplication>
#include <QHash>
#include <QPointer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <mutex>
#include <numbers>

using namespace AudioTestKit;
using Phase = TalkbackActivity::Phase;

namespace {

// A session request not yet answered. The guarded pointer turns null when the context is
// destroyed, which lets answerSessions skip a requester that no longer exists.
struct PendingSession {
    QString cameraId;
    QPointer<QObject> context;
    TalkbackSources::SessionCallback done;
};

// Both sides of each test: the data the service reads and the records of what it did. The services
// hold callbacks into this object, so each test keeps its service in a local variable, which is
// gone before the fixture is.
class TalkbackServiceTests : public testing::Test {
public:
    static void SetUpTestSuite() { TestEventLoop::ensureApplication(); }

    TalkbackServiceTests()
    {
        front.label = QStringLiteral("Haustür");
        front.protectCameraId = QStringLiteral("cam-front");
        garden.label = QStringLiteral("Garten");
        garden.protectCameraId = QStringLiteral("cam-garden");
        mappings.insert(front.entryId, front);
        mappings.insert(garden.entryId, garden);
        // Two cameras can be talked to and are mapped to an entry each; cam-mute has no speaker
        // and belongs to no entry.
        cameras = {camera("cam-front", true), camera("cam-garden", true), camera("cam-mute", false)};
    }

    static ProtectCamera camera(const QString& id, bool speaker)
    {
        ProtectCamera result;
        result.id = id;
        result.hasSpeaker = speaker;
        return result;
    }

    TalkbackSources sources()
    {
        // The callbacks read the fixture's fields when they are called, so a test can change
        // connected, cameras or settings after the service has been made.
        TalkbackSources s;
        s.mappingForEntry = [this](const QUuid& id) -> std::optional<WebhookMapping> {
            if (!mappings.contains(id))
                return std::nullopt;
            return mappings.value(id);
        };
        s.isConsoleConfigured = [this] { return consoleConfigured; };
        s.cameras = [this] { return cameras; };
        // False means that there is no console client, and the callback is then never called. True
        // promises only that the request was taken; the answer comes later, or not at all while
        // holdSessions is set.
        s.requestSession = [this](const QString& cameraId, QObject* context, TalkbackSources::SessionCallback done) {
            if (!connected)
                return false;
            pending.push_back({cameraId, context, std::move(done)});
            // Queued, so the answer never arrives inside the request itself. The context is the
            // receiver of the queued call, so Qt drops the call if the context is destroyed first.
            if (!holdSessions)
                QMetaObject::invokeMethod(
                    context, [this] { answerSessions(); }, Qt::QueuedConnection);
            return true;
        };
        s.soundSettings = [this] { return settings; };
        s.announcement = [this](const QUuid& id) { return settings.announcement(id); };
        // An announcement whose file name is not in files counts as having no file on disk, which
        // is how a test makes one go missing.
        s.audioPath = [this](const Announcement& a) -> std::optional<QString> {
            if (!a.fileName || !files.contains(*a.fileName))
                return std::nullopt;
            return files.value(*a.fileName);
        };
        s.recordLoudness = [this](std::optional<float> gain, const QUuid& id, const std::optional<QString>&) {
            recorded.push_back({gain, id});
        };
        s.log = [this](const QString& line) {
            std::lock_guard lock(logMutex);
            logLines << line;
        };
        return s;
    }

    void answerSessions()
    {
        // The list is taken over before the callbacks run. A callback that leads to a new request
        // adds to the fresh list and not to the one being walked.
        auto answers = std::move(pending);
        pending.clear();
        for (auto& p : answers) {
            if (!p.context)
                continue;
            // The target is the local receiver, so the packets sent can be counted and decoded.
            // The last argument is the console's raw answer, which the service writes to the log.
            auto session = TalkbackSession::make(QStringLiteral("rtp://127.0.0.1:%1").arg(receiver.port()),
                                                 QStringLiteral("opus"), 48000, 16, QStringLiteral("{\"ok\":1}"));
            p.done(std::move(session));
        }
    }

    QStringList log() const
    {
        // Returns a copy made under the lock, so callers can walk it while the service goes on
        // logging.
        std::lock_guard lock(logMutex);
        return logLines;
    }
    bool logHas(const QString& prefix) const
    {
        for (const QString& line : log())
            if (line.startsWith(prefix))
                return true;
        return false;
    }

    std::unique_ptr<TalkbackService> makeService()
    {
        // Each connection the service asks for is a real UDP one, so these tests send actual
        // datagrams over the loopback address.
        auto made = std::make_unique<TalkbackService>(sources(), router, microphone,
                                                      [] { return new UdpTalkbackConnection(); });
        // Counts changes of the notice and not notices shown, so a failure reported twice shows up
        // as one count too many.
        QObject::connect(made.get(), &TalkbackService::noticeChanged, [this] { ++notices; });
        return made;
    }

    bool waitForPhase(TalkbackService& service, Phase phase)
    {
        // The activity is empty before a talk and again after it, so it is checked before the
        // phase is read. False means that the wait ran out.
        return TestEventLoop::waitUntil([&] { return service.activity() && service.activity()->phase == phase; });
    }

    // Lets queued steps run: a round trip through the event loop.
    static void settle()
    {
        // The marker goes behind the events already queued, so they have run once it is set. A
        // step that queues another one may need a second call, which is why some tests settle
        // twice.
        bool done = false;
        QMetaObject::invokeMethod(
            qApp, [&] { done = true; }, Qt::QueuedConnection);
        TestEventLoop::waitUntil([&] { return done; });
        QCoreApplication::processEvents();
    }

    UdpTestReceiver receiver;
    WebhookMapping front;
    WebhookMapping garden;
    QHash<QUuid, WebhookMapping> mappings;
    QList<ProtectCamera> cameras;
    bool consoleConfigured = true;
    bool connected = true;
    bool holdSessions = false;
    std::vector<PendingSession> pending;
    SoundSettings settings;
    QHash<QString, QString> files;
    std::vector<std::pair<std::optional<float>, QUuid>> recorded;
    mutable std::mutex logMutex; // guards logLines
    QStringList logLines;
    int notices = 0;

    FakeAudioInput backend{FakeAudioInput::Devices::oneMicrophone};
    MicrophoneCapture microphone{backend, [](const QString&) {}};
    FakeConnectionRouter router;
};

// Decodes the datagrams in the order received with a single decoder. Opus keeps state from packet
// to packet, so the order matters, and a fresh decoder per packet would give a different signal.
std::vector<float> decodeOpus(const std::vector<UdpTestReceiver::Datagram>& datagrams)
{
    int error = 0;
    OpusDecoder* decoder = opus_decoder_create(48000, 1, &error);
    std::vector<float> pcm;
    // 5760 samples are 120 ms at 48 kHz, the longest an Opus packet can last, so a decoded packet
    // fits whatever its length.
    std::vector<float> frame(5760);
    for (const auto& datagram : datagrams) {
        // Skips the fixed 12-byte RTP header; the rest is the Opus packet.
        const QByteArray payload = datagram.bytes.mid(12);
        const int samples = opus_decode_float(decoder, reinterpret_cast<const unsigned char*>(payload.constData()),
                                              opus_int32(payload.size()), frame.data(), int(frame.size()), 0);
        // A decoding error is a negative count and adds no samples.
        pcm.insert(pcm.end(), frame.begin(), frame.begin() + std::max(samples, 0));
    }
    opus_decoder_destroy(decoder);
    return pcm;
}

// The best normalised correlation of `signal` inside `received` over the
// first `maxLag` offsets.
double bestCorrelation(const std::vector<float>& signal, const std::vector<float>& received, size_t maxLag)
{
    double best = 0;
    // The sum is compared with the received length, because a subtraction in size_t would wrap
    // round when the signal is the longer one. In that case the loop does not run and the result
    // is 0.
    for (size_t lag = 0; lag < maxLag && lag + signal.size() <= received.size(); ++lag) {
        double dot = 0, a = 0, b = 0;
        for (size_t i = 0; i < signal.size(); ++i) {
            dot += double(signal[i]) * received[lag + i];
            a += double(signal[i]) * signal[i];
            b += double(received[lag + i]) * received[lag + i];
        }
        // Silence on either side would divide by zero and is passed over. Dividing by both
        // energies makes the result independent of volume: 1 is the same shape, and a negative
        // match stays at 0.
        if (a > 0 && b > 0)
            best = std::max(best, dot / std::sqrt(a * b));
    }
    return best;
}

} // namespace

TEST_F(TalkbackServiceTests, talkStreamsTheMicrophoneAndDrainsAfterRelease)
{
    auto service = makeService();
    service->startTalking(front.entryId);
    ASSERT_TRUE(service->activity());
    // The activity is set before startTalking returns, while the session and the microphone are
    // still to come.
    EXPECT_EQ(*service->activity(), (TalkbackActivity{front.entryId, std::nullopt, Phase::preparing}));
    ASSERT_TRUE(waitForPhase(*service, Phase::live));
    EXPECT_TRUE(service->isActive(front.entryId));
    EXPECT_FALSE(service->isActive(garden.entryId));
    EXPECT_EQ(backend.openCaptures, 1);

    // Half a second of tone straight from the audio callback.
    backend.onBuffer(floatBuffer(sine(48000, 440.0, 0.25, 24000), 48000, 1));
    // Releasing closes the microphone and clears the activity at once, while the audio already
    // captured goes on being sent by a talk counted as draining.
    service->stopTalking();
    EXPECT_FALSE(service->activity());
    EXPECT_EQ(backend.openCaptures, 0);
    EXPECT_EQ(service->drainingCount(), 1);
    // 24000 + 14400 samples of silence are 38400, which makes 40 packets of 960. The lower bound
    // of 37 leaves room for three that do not arrive.
    ASSERT_TRUE(TestEventLoop::waitUntil([&] { return service->drainingCount() == 0; }));
    // 24000 samples and 0.3 s of closing silence in 20 ms packets.
    EXPECT_GE(receiver.count(), 37u);

    const QString port = QString::number(receiver.port());
    const QStringList lines = log();
    EXPECT_TRUE(lines.contains(QStringLiteral("Talkback: Sitzung anfordern – Haustür (cam-front)")));
    EXPECT_TRUE(lines.contains(QStringLiteral("Talkback: Antwort {\"ok\":1}")));
    EXPECT_TRUE(lines.contains(QStringLiteral("Talkback: Ziel 127.0.0.1:%1, opus, 48000 Hz, 16 Bit").arg(port)));
    EXPECT_TRUE(lines.contains(QStringLiteral("Talkback: Mikrofon offen für Haustür")));
    EXPECT_TRUE(lines.contains(QStringLiteral("Talkback: Mikrofon zu")));
    // The fake router starts on a direct route, so nothing may be logged about a tunnel.
    EXPECT_FALSE(logHas(QStringLiteral("Talkback: über den Tunnel")));
    EXPECT_FALSE(logHas(QStringLiteral("Talkback: Fehler")));
    EXPECT_EQ(notices, 0);
}

TEST_F(TalkbackServiceTests, oneTalkAtATimeAndLateStepsOfAReleasedTalkDoNothing)
{
    auto service = makeService();
    service->startTalking(front.entryId);
    ASSERT_TRUE(waitForPhase(*service, Phase::live));

    // A second popup neither starts nor toggles a talk of its own.
    service->startTalking(garden.entryId);
    service->toggleTalk(garden.entryId);
    EXPECT_EQ(service->activity()->entryId, front.entryId);
    // Toggling the talking popup ends its talk.
    service->toggleTalk(front.entryId);
    EXPECT_FALSE(service->activity());

    // Press and release before the console answered.
    holdSessions = true;
    // Compared again at the end: a talk released before its session came must not open the
    // microphone when the answer arrives late.
    const int opensBefore = backend.opens;
    service->startTalking(garden.entryId);
    ASSERT_TRUE(TestEventLoop::waitUntil([&] { return !pending.empty(); }));
    service->stopTalking();
    EXPECT_FALSE(service->activity());
    // The answer for the released talk comes only now. It may neither bring the activity back nor
    // leave an error in the log or a notice.
    answerSessions();
    settle();
    settle();
    EXPECT_FALSE(service->activity());
    EXPECT_EQ(backend.opens, opensBefore);
    EXPECT_FALSE(logHas(QStringLiteral("Talkback: Fehler")));
    EXPECT_EQ(notices, 0);

    // An entry id without camera entry starts nothing.
    service->startTalking(QUuid::createUuid());
    EXPECT_FALSE(service->activity());
}

TEST_F(TalkbackServiceTests, failuresEndTheTalkAndReachThePopupOnce)
{
    struct Case {
        const char* name;
        // Gets the fixture as an argument because the table is built before the loop, and each
        // case breaks one thing in it just before its talk starts.
        std::function<void(TalkbackServiceTests&)> arrange;
        QString notice;
    };
    const std::vector<Case> cases{
        {"no console client", [](TalkbackServiceTests& t) { t.connected = false; },
         QStringLiteral("Keine Verbindung zu Protect.")},
        {"no console camera", [](TalkbackServiceTests& t) { t.mappings[t.front.entryId].protectCameraId.reset(); },
         QStringLiteral("Keine Verbindung zu Protect.")},
        {"microphone refuses", [](TalkbackServiceTests& t) { t.backend.refusal = QStringLiteral("belegt"); },
         QStringLiteral("Kein Mikrofon gefunden.")},
        {"no tunnel forward",
         [](TalkbackServiceTests& t) { t.router.talkbackAnswer = [](const TalkbackTarget&) { return std::nullopt; }; },
         QStringLiteral("Senden an die Kamera fehlgeschlagen (Weiterleitung durch den Tunnel fehlgeschlagen).")},
    };
    // The four cases share one fixture, so each round first puts back what an earlier one broke.
    // Without that, the first case's lost connection would hide the later failures.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        connected = true;
        backend.refusal.reset();
        router.talkbackAnswer = nullptr;
        mappings[front.entryId] = front;
        c.arrange(*this);
        const int before = notices;
        auto service = makeService();
        service->startTalking(front.entryId);
        ASSERT_TRUE(TestEventLoop::waitUntil([&] { return !service->activity(); }));
        // Gives a second report of the same failure time to show up before the notices are
        // counted.
        settle();
        // Compared with the count from the start of this round, since the counter runs on through
        // the cases.
        EXPECT_EQ(notices, before + 1);
        ASSERT_TRUE(service->notice());
        EXPECT_EQ(service->notice()->entryId, front.entryId);
        EXPECT_EQ(service->notice()->text, c.notice);
        EXPECT_EQ(backend.openCaptures, 0);
        EXPECT_TRUE(log().contains(QStringLiteral("Talkback: Fehler – ") + c.notice));
        // A release after the failure finds nothing to end.
        service->stopTalking();
        EXPECT_FALSE(service->activity());
    }
}

TEST_F(TalkbackServiceTests, unpluggedMicrophoneEndsTheTalkOnce)
{
    auto service = makeService();
    service->startTalking(front.entryId);
    ASSERT_TRUE(waitForPhase(*service, Phase::live));
    // The capture tells of the change through the callback it owns, and
    // stopping the talk destroys the capture.
    backend.unplug();
    // The activity goes away a little later and not within unplug. Ending the talk directly in the
    // callback would destroy the capture whose callback is still running.
    ASSERT_TRUE(TestEventLoop::waitUntil([&] { return !service->activity(); }));
    EXPECT_EQ(backend.openCaptures, 0);
    ASSERT_TRUE(service->notice());
    EXPECT_EQ(service->notice()->entryId, front.entryId);
    EXPECT_EQ(service->notice()->text, QStringLiteral("Mikrofon nicht mehr verfügbar."));
    EXPECT_EQ(notices, 1);
    EXPECT_TRUE(log().contains(QStringLiteral("Talkback: Mikrofon-Konfiguration geändert")));

    // A change reported twice before it is handled, and one after the talk
    // has ended, change nothing more.
    service->startTalking(front.entryId);
    ASSERT_TRUE(waitForPhase(*service, Phase::live));
    // Kept as a pointer so that both reports come from the same capture. It has to survive the
    // first call, which it does because the service ends the talk later from the event loop.
    FakeCapture* capture = backend.liveCapture;
    ASSERT_NE(capture, nullptr);
    capture->unplug();
    capture->unplug();
    ASSERT_TRUE(TestEventLoop::waitUntil([&] { return notices == 2; }));
    // Leaves the loop 20 ms in which a wrong third notice could arrive; a wait for a condition
    // would return at once.
    TestEventLoop::spin(20);
    EXPECT_EQ(notices, 2);
    backend.unplug();
    TestEventLoop::spin(20);
    EXPECT_EQ(notices, 2);
}

TEST_F(TalkbackServiceTests, tunnelRouteStopsTheDrainingTalkAndLogsTheForward)
{
    auto service = makeService();
    service->startTalking(front.entryId);
    ASSERT_TRUE(waitForPhase(*service, Phase::live));
    service->stopTalking();
    // The first talk still has its closing silence to send, so it is draining when the next one
    // starts.
    ASSERT_EQ(service->drainingCount(), 1);

    UdpTestReceiver forward;
    router.switchRoute(ProtectRoute::tunnel);
    // Starts at a value no count can have, so the later check for 0 also fails if the lookup never
    // ran.
    int drainingAtLookup = -1;
    router.talkbackAnswer = [&](const TalkbackTarget& target) {
        // Taken while the service asks for the forward: the draining talk has to be gone by then,
        // not merely by the time the new talk is live.
        drainingAtLookup = service->drainingCount();
        TalkbackTarget routed = target;
        // Only the port is changed, to a second receiver, so packets counted there can have come
        // only by way of the forward.
        routed.port = forward.port();
        return std::optional(routed);
    };
    service->startTalking(front.entryId);
    ASSERT_TRUE(waitForPhase(*service, Phase::live));
    EXPECT_EQ(drainingAtLookup, 0);
    EXPECT_TRUE(log().contains(QStringLiteral("Talkback: über den Tunnel (127.0.0.1:%1)").arg(forward.port())));
    service->stopTalking();
    // No tone is fed in here, so the closing silence is what arrives: 0.3 s are 14400 samples, or
    // 15 packets of 960.
    ASSERT_TRUE(TestEventLoop::waitUntil([&] { return forward.count() >= 15; }));
}

TEST_F(TalkbackServiceTests, canTalkNeedsAConfiguredConsoleAndACameraWithSpeaker)
{
    auto service = makeService();
    WebhookMapping mapping = front;
    EXPECT_TRUE(service->canTalk(mapping));
    mapping.protectCameraId = QStringLiteral("cam-mute");
    EXPECT_FALSE(service->canTalk(mapping));
    // Camera ids are compared with regard to case.
    mapping.protectCameraId = QStringLiteral("CAM-FRONT");
    EXPECT_FALSE(service->canTalk(mapping));
    mapping.protectCameraId.reset();
    EXPECT_FALSE(service->canTalk(mapping));
    cameras.clear();
    EXPECT_FALSE(service->canTalk(front));
    // Puts the camera back, so the last refusal can come only from the console flag.
    cameras = {camera("cam-front", true)};
    consoleConfigured = false;
    EXPECT_FALSE(service->canTalk(front));
}

TEST_F(TalkbackServiceTests, announcementPlaysTheFileToTheCameraAndRecordsItsLoudness)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("tone.wav"));
    // One second and a bit of a stereo chirp, so the correlation only fits
    // at one offset.
    const qint64 frames = 49000;
    PcmBuffer pcm(PcmFormat::standard(48000, 2), frames);
    std::vector<float> mono(size_t(frames), 0.0f);
    for (qint64 i = 0; i < frames; ++i) {
        // The phase 300t + 400t² gives a frequency of 300 + 800t Hz, rising from 300 Hz to about
        // 1100 Hz at the end. A steady tone would match again after each period and say nothing
        // about position.
        const double t = double(i) / 48000.0;
        mono[size_t(i)] = float(0.3 * std::sin(2.0 * std::numbers::pi * (300.0 * t + 400.0 * t * t)));
        pcm.floatChannel(0)[i] = mono[size_t(i)];
        pcm.floatChannel(1)[i] = mono[size_t(i)];
    }
    ASSERT_TRUE(AnnouncementAudio::write(pcm, path).ok());
    const Announcement tone(QUuid::createUuid(), QStringLiteral("Ton"), Announcement::Kind::file, {}, std::nullopt,
                            QStringLiteral("tone.wav"));
    // Two lookups have to succeed: the settings give the announcement for its id, and files gives
    // the path for its file name.
    settings.add(tone);
    files.insert(QStringLiteral("tone.wav"), path);

    auto service = makeService();
    EXPECT_EQ(service->announcementName(tone.id), QStringLiteral("Ton"));
    // Takes only the id, so the service has to find the announcement through the sources.
    EXPECT_EQ(service->playAutomatically(tone.id, front.entryId), PlayStart::started);
    EXPECT_EQ(*service->activity(), (TalkbackActivity{front.entryId, tone.id, Phase::preparing}));
    ASSERT_TRUE(waitForPhase(*service, Phase::live));
    // The sound plays in real time for about a second, so this wait gets 15 seconds instead of the
    // default.
    ASSERT_TRUE(TestEventLoop::waitUntil([&] { return !service->activity(); }, 15000));
    EXPECT_FALSE(service->notice());

    // The loudness is recorded once for the id played, and with a gain, since the file could be
    // read and is not silent.
    ASSERT_EQ(recorded.size(), 1u);
    EXPECT_EQ(recorded[0].second, tone.id);
    EXPECT_TRUE(recorded[0].first.has_value());
    // 49000 / 48000 is 1.02 s, which the log shows as 0:01.
    EXPECT_TRUE(log().contains(QStringLiteral("Talkback: Ansage „Ton“ an Haustür, 0:01")));

    // 49000 samples fill only 51 packets of 960, so 63 also waits for packets sent after the
    // sound. With 0.3 s of closing silence there would be 66.
    ASSERT_TRUE(TestEventLoop::waitUntil([&] { return receiver.count() >= 63; }));
    const std::vector<float> decoded = decodeOpus(receiver.datagrams());
    // The middle of the chirp, found again within the codec's delay.
    const std::vector<float> middle(mono.begin() + 12000, mono.begin() + 36000);
    // The farthest sample compared below is 11000 + 2999 + 24000 = 37999, so with more than 40000
    // decoded each offset is tried in full.
    ASSERT_GT(decoded.size(), 40000u);
    // The window starts 1000 samples before the place where the middle was cut out. Offsets 0 to
    // 2999 therefore cover a shift from 1000 samples early to 1999 late, and an undelayed signal
    // would be found at 1000.
    const std::vector<float> window(decoded.begin() + 11000, decoded.end());
    // Opus is lossy, so the samples differ from the file; 0.9 asks for the same shape at one
    // offset and not for equal values.
    EXPECT_GT(bestCorrelation(middle, window, 3000), 0.9);
}

TEST_F(TalkbackServiceTests, announcementsReplaceEachOtherButNeverATalk)
{
    QTemporaryDir dir;
    PcmBuffer pcm(PcmFormat::standard(48000, 1), 4800);
    const QString path = dir.filePath(QStringLiteral("a.wav"));
    ASSERT_TRUE(AnnouncementAudio::write(pcm, path).ok());
    files.insert(QStringLiteral("a.wav"), path);
    const Announcement a(QUuid::createUuid(), QStringLiteral("A"), Announcement::Kind::file, {}, std::nullopt,
                         QStringLiteral("a.wav"), std::nullopt, 0.1, 1.0);
    // Its file name is never put into files, so audioPath finds nothing for it.
    const Announcement gone(QUuid::createUuid(), QStringLiteral("Weg"), Announcement::Kind::file, {}, std::nullopt,
                            QStringLiteral("weg.wav"));

    // With the answers held back, an announcement stays in preparation. The checks below then do
    // not depend on how fast it would play.
    holdSessions = true;
    auto service = makeService();
    EXPECT_EQ(service->play(a, front.entryId), PlayStart::started);
    // An automatic play gives way to whatever is running, while a play from a popup replaces a
    // running announcement.
    EXPECT_EQ(service->playAutomatically(a, garden.entryId), PlayStart::busy);
    EXPECT_EQ(service->activity()->entryId, front.entryId);
    // Another popup's play replaces it at once.
    EXPECT_EQ(service->play(a, garden.entryId), PlayStart::started);
    EXPECT_EQ(service->activity()->entryId, garden.entryId);
    // A missing file in another popup only brings that popup a notice.
    EXPECT_EQ(service->play(gone, front.entryId), PlayStart::fileMissing);
    // The failed play belongs to the front popup, so the announcement in the garden popup goes on
    // and only the notice names the front entry.
    EXPECT_EQ(service->activity()->entryId, garden.entryId);
    EXPECT_EQ(service->notice()->entryId, front.entryId);
    EXPECT_EQ(service->notice()->text, QStringLiteral("Die Ansage konnte nicht gelesen werden (Datei fehlt)."));
    // In its own popup it ends the running announcement.
    EXPECT_EQ(service->play(gone, garden.entryId), PlayStart::fileMissing);
    EXPECT_FALSE(service->activity());
    // An entry without a mapping is refused before anything starts.
    EXPECT_EQ(service->play(a, QUuid::createUuid()), PlayStart::notSetUp);

    // Stopped while the console has not answered: nothing is sent later.
    pending.clear();
    // The list was emptied just before, so the wait below ends on the request of this play and not
    // on one left over from the replaced ones.
    EXPECT_EQ(service->play(a, front.entryId), PlayStart::started);
    ASSERT_TRUE(TestEventLoop::waitUntil([&] { return !pending.empty(); }));
    const int noticesBefore = notices;
    service->stopPlayback();
    EXPECT_FALSE(service->activity());
    // The answer reaches a playback already stopped. No activity may return, no notice may appear,
    // and the line that names an announcement may not be logged.
    answerSessions();
    settle();
    settle();
    EXPECT_FALSE(service->activity());
    EXPECT_EQ(notices, noticesBefore);
    EXPECT_FALSE(logHas(QStringLiteral("Talkback: Ansage")));

    // A talk makes play busy; stopPlayback leaves the talk alone.
    holdSessions = false;
    service->startTalking(front.entryId);
    // A talk blocks an announcement even in preparation; the test does not wait for it to go live.
    EXPECT_EQ(service->play(a, garden.entryId), PlayStart::busy);
    service->stopPlayback();
    EXPECT_TRUE(service->activity());
    // Closing another popup leaves the talk; closing its own ends it.
    service->popupClosed(garden.entryId);
    EXPECT_TRUE(service->activity());
    service->popupClosed(front.entryId);
    EXPECT_FALSE(service->activity());
    // Talking stops a running announcement at once.
    EXPECT_EQ(service->play(a, garden.entryId), PlayStart::started);
    service->startTalking(front.entryId);
    // The talk takes over within the call, so the activity is already a talk although the
    // announcement had only just started.
    EXPECT_TRUE(service->activity()->isTalk());
    // The loudness is not recorded for announcements that were replaced or stopped before they
    // could play.
    EXPECT_TRUE(recorded.empty());
}

TEST(PcmAudioBuffer, planarChannelsBecomeInterleavedFloat)
{
    // The second channel is the negative of the first, so swapped or mixed channels would show in
    // the result.
    PcmBuffer planar(PcmFormat::standard(16000, 2), 3);
    for (int i = 0; i < 3; ++i) {
        planar.floatChannel(0)[i] = float(i);
        planar.floatChannel(1)[i] = float(-i);
    }
    const QAudioBuffer buffer = PcmAudioBuffer::interleaved(planar);
    ASSERT_TRUE(buffer.isValid());
    EXPECT_EQ(buffer.format().sampleRate(), 16000);
    EXPECT_EQ(buffer.format().channelCount(), 2);
    EXPECT_EQ(buffer.format().sampleFormat(), QAudioFormat::Float);
    const float* data = buffer.constData<float>();
    // Three frames of two channels are six values, one pair per frame: 0 0, 1 -1, 2 -2.
    EXPECT_EQ(std::vector<float>(data, data + 6), (std::vector<float>{0, 0, 1, -1, 2, -2}));

    PcmBuffer int16(PcmFormat{8000, 1, PcmFormat::SampleFormat::int16, true}, 2);
    // Integer samples are scaled by 32768: 16384 becomes 0.5 and -32768 becomes exactly -1.
    const qint16 samples[] = {16384, -32768};
    std::memcpy(int16.plane(0).data(), samples, sizeof samples);
    const QAudioBuffer converted = PcmAudioBuffer::interleaved(int16);
    EXPECT_EQ(std::vector<float>(converted.constData<float>(), converted.constData<float>() + 2),
              (std::vector<float>{0.5f, -1.0f}));
    // A buffer without a format or frames gives an invalid result that the caller can test for,
    // not an empty valid one.
    EXPECT_FALSE(PcmAudioBuffer::interleaved(PcmBuffer()).isValid());
}
