/*
 * Runs a TalkbackStreamer from start to end and checks the datagrams, events and log lines it
 * produces. Apart from the factory test, a test builds a streamer through the fixture, drives it
 * with start(), append(), finish() or stop(), and reads the recorder once the stream has settled.
 * Some tests send to a real UdpTestReceiver on loopback, so that packet headers, pacing and
 * decoded sound can be checked. Others plug in a FakeTalkbackConnection, whose shared state
 * decides when the connection is ready and counts the sends.
 */
#include "AudioTestKit.h"
#include "StreamTestKit.h"
#include "TestEventLoop.h"
#include "UdpTestReceiver.h"

#include "Platform/UdpTalkbackConnection.h"
#include "Services/Talkback/TalkbackStreamer.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
}

#include <opus.h>

#include <QHostInfo>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>

using namespace AudioTestKit;
using Kind = TalkbackStreamEvent::Kind;

namespace {

// The recorder lives in the fixture and the streamers in the test bodies, so a streamer is
// destroyed before the sinks it writes to.
class TalkbackStreamerTests : public testing::Test {
protected:
    static void SetUpTestSuite() { TestEventLoop::ensureApplication(); }

    // An empty factory selects a real UDP connection. EXPECT is used because ASSERT cannot return
    // from a function with a result; a refused target yields nullptr.
    std::unique_ptr<TalkbackStreamer> make(const TalkbackTarget& target, float gain = 1.0f, bool adaptive = false,
                                           double readyTimeout = 2.0,
                                           TalkbackStreamer::ConnectionFactory connection = {})
    {
        auto made = TalkbackStreamer::make(
            target, gain, adaptive, readyTimeout, recorder.logSink(), recorder.eventSink(),
            connection ? connection : [] { return new UdpTalkbackConnection(); });
        EXPECT_TRUE(made.ok());
        return made.ok() ? std::move(made).value() : nullptr;
    }

    // Finished and failed both count as an end, so callers still have to check which of them came.
    // The stream plays in real time, about 1.3 s in the longest test, so the default limit leaves
    // ample room.
    bool waitForEnd(int timeoutMs = 10000)
    {
        return TestEventLoop::waitUntil([&] { return recorder.hasTerminalEvent(); }, timeoutMs);
    }

    StreamRecorder recorder;
};

// One decoder handles the whole stream because Opus carries state from packet to packet; the
// datagrams must therefore be in sending order.
std::vector<qint16> decodeOpus(const std::vector<UdpTestReceiver::Datagram>& datagrams)
{
    int error = 0;
    OpusDecoder* decoder = opus_decoder_create(48000, 1, &error);
    std::vector<qint16> pcm;
    // 5760 samples are 120 ms at 48 kHz, the longest Opus packet, so the decoder cannot run out of
    // room.
    std::vector<qint16> frame(5760);
    for (const auto& datagram : datagrams) {
        // Skips the fixed RTP header. This holds only without extension or CSRC entries, which the
        // test checks through the first byte, 0x80.
        const QByteArray payload = datagram.bytes.mid(12);
        const int samples = opus_decode(decoder, reinterpret_cast<const unsigned char*>(payload.constData()),
                                        opus_int32(payload.size()), frame.data(), int(frame.size()), 0);
        EXPECT_EQ(samples, 960);
        // A decoding error is a negative number; clamping it to 0 keeps the end iterator from
        // falling before the start.
        pcm.insert(pcm.end(), frame.begin(), frame.begin() + std::max(samples, 0));
    }
    opus_decoder_destroy(decoder);
    return pcm;
}

// Rate and channel count come from the last decoded frame and stay 0 if nothing could be decoded.
struct DecodedAac {
    std::vector<float> pcm;
    int sampleRate = 0;
    int channels = 0;
};

// The decoder is opened without any stream parameters, so rate and channels have to come from the
// ADTS headers themselves.
DecodedAac decodeAdts(const std::vector<UdpTestReceiver::Datagram>& datagrams)
{
    DecodedAac decoded;
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_AAC);
    AVCodecContext* context = avcodec_alloc_context3(codec);
    EXPECT_EQ(avcodec_open2(context, codec, nullptr), 0);
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    for (const auto& datagram : datagrams) {
        // av_new_packet adds the zeroed padding that FFmpeg decoders may read past the end, which
        // is why the bytes are copied instead of pointed to.
        av_new_packet(packet, int(datagram.bytes.size()));
        std::copy(datagram.bytes.begin(), datagram.bytes.end(), packet->data);
        EXPECT_EQ(avcodec_send_packet(context, packet), 0);
        av_packet_unref(packet);
        while (avcodec_receive_frame(context, frame) == 0) {
            decoded.sampleRate = frame->sample_rate;
            decoded.channels = frame->ch_layout.nb_channels;
            // Read as planar float: data[0] then holds one channel, which is the entire sound of a
            // mono stream.
            const auto* plane = reinterpret_cast<const float*>(frame->data[0]);
            decoded.pcm.insert(decoded.pcm.end(), plane, plane + frame->nb_samples);
        }
    }
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&context);
    return decoded;
}

// Both values count samples, and from + count must not exceed the size of pcm.
double rmsOf(const std::vector<qint16>& pcm, size_t from, size_t count)
{
    return rms(pcm.data() + from, count);
}

// The same clock as the receiver's arrival stamps, so the two can be subtracted from each other.
double steadySeconds()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Spread out at playback speed, not sent in a burst: no packet leaves before
// its audio could have been spoken since the stream started. A busy machine
// only makes packets later (and a late sender may catch up in a short burst,
// which is allowed), so this holds under any load.
void expectPaced(const std::vector<UdpTestReceiver::Datagram>& datagrams, double spacing, double started)
{
    // With three datagrams there are at least two gaps to take a median of. A failure here leaves
    // only this helper, not the calling test.
    ASSERT_GE(datagrams.size(), 3u);
    for (size_t k = 0; k < datagrams.size(); ++k) {
        SCOPED_TRACE(k);
        // The 2 ms are tolerance for timing. At 20 ms spacing, packet 10 may not arrive earlier
        // than 198 ms after the start.
        EXPECT_GE(datagrams[k].arrival - started, double(k) * spacing - 0.002);
    }
    // Nor slower than playback: the usual gap is at most one packet's
    // duration (a busy machine only shortens gaps by catching up).
    std::vector<double> gaps;
    for (size_t k = 1; k < datagrams.size(); ++k)
        gaps.push_back(datagrams[k].arrival - datagrams[k - 1].arrival);
    // The median ignores single outliers: with 65 datagrams there are 64 gaps, and one long pause
    // does not move the element at index 32.
    std::nth_element(gaps.begin(), gaps.begin() + qsizetype(gaps.size() / 2), gaps.end());
    EXPECT_LE(gaps[gaps.size() / 2], spacing + 0.005);
}

} // namespace

// Both refusals come from make() itself, so no stream is started and empty sinks are enough. The
// address error names host and port together.
TEST_F(TalkbackStreamerTests, initialiserRefusesPortZeroAndVorbis)
{
    const auto portZero = TalkbackStreamer::make({"10.0.0.7", 0, TalkbackCodec::opus, 48000}, 1.0f, false, 2.0, {}, {},
                                                 [] { return new UdpTalkbackConnection(); });
    ASSERT_FALSE(portZero.ok());
    EXPECT_EQ(portZero.error(), TalkbackError::invalidAddress("10.0.0.7:0"));
    const auto vorbis = TalkbackStreamer::make({"10.0.0.7", 7004, TalkbackCodec::vorbis, 48000}, 1.0f, false, 2.0, {},
                                               {}, [] { return new UdpTalkbackConnection(); });
    ASSERT_FALSE(vorbis.ok());
    EXPECT_EQ(vorbis.error(), TalkbackError::unsupportedCodec("vorbis"));
}

TEST_F(TalkbackStreamerTests, opusStreamArrivesAsPacedRtpAndDecodes)
{
    UdpTestReceiver receiver;
    auto streamer = make({"127.0.0.1", receiver.port(), TalkbackCodec::opus, 48000});
    const double started = steadySeconds();
    streamer->start();
    // One second and 500 samples at −12 dBFS handed over at once.
    const std::vector<qint16> tone = toInt16(sine(48000, 440.0, 0.25, 48500));
    streamer->append(int16Buffer(tone, 48000));
    streamer->finish();
    ASSERT_TRUE(waitForEnd());

    const auto events = recorder.events();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0], TalkbackStreamEvent::ready());
    // (48500 + 14400 samples of closing silence) / 960.
    EXPECT_EQ(events[1], TalkbackStreamEvent::finished(65));
    // The finished event tells only what the sender did; the receiver's thread may still be
    // picking up the last datagrams.
    ASSERT_TRUE(TestEventLoop::waitUntil([&] { return receiver.count() >= 65; }));
    const auto datagrams = receiver.datagrams();
    ASSERT_EQ(datagrams.size(), 65u);

    ASSERT_GE(datagrams[0].bytes.size(), 12);
    // A big-endian header field; bytes past the datagram's end read as zero.
    const auto field = [](const QByteArray& d, int at, int width) {
        quint32 value = 0;
        for (int i = 0; i < width; ++i) {
            value = (value << 8) | (at + i < d.size() ? quint8(d.at(at + i)) : 0u);
        }
        return value;
    };
    // RTP streams may begin at any sequence number, timestamp and SSRC, so the following checks
    // are relative to the first packet.
    const auto firstSequence = quint16(field(datagrams[0].bytes, 2, 2));
    const quint32 firstTimestamp = field(datagrams[0].bytes, 4, 4);
    const quint32 ssrc = field(datagrams[0].bytes, 8, 4);
    for (size_t k = 0; k < datagrams.size(); ++k) {
        const QByteArray& d = datagrams[k].bytes;
        ASSERT_GT(d.size(), 12);
        // Version 2 with no padding, extension or CSRC entries, which makes the header exactly 12
        // bytes long.
        EXPECT_EQ(quint8(d[0]), 0x80);
        // The upper bit is the marker, set here on every packet; the lower seven are payload type
        // 97.
        EXPECT_EQ(quint8(d[1]), 0x80 | 97);
        // The cast makes the expected number wrap as the 16-bit field does: 65535 is followed by
        // 0.
        EXPECT_EQ(quint16(field(d, 2, 2)), quint16(firstSequence + k));
        // The timestamp counts samples, not packets, so it grows by 960 for each 20 ms and wraps
        // at 32 bits.
        EXPECT_EQ(field(d, 4, 4), quint32(firstTimestamp + 960 * k));
        EXPECT_EQ(field(d, 8, 4), ssrc);
    }
    expectPaced(datagrams, 0.020, started);

    const std::vector<qint16> pcm = decodeOpus(datagrams);
    // The window from 4800 to 43200 leaves out the codec's start and the tone's end. The expected
    // level is about 5793.
    EXPECT_NEAR(rmsOf(pcm, 4800, 38400), 0.25 * 32768 / std::sqrt(2.0), 800.0);
    // The 500 samples after the last whole second came out too (drain),
    // then the closing silence.
    EXPECT_GT(rmsOf(pcm, 48000, 400), 2000.0);
    // Starts 4300 samples after the tone's end so that its decay is over, and stops at 62400,
    // exactly 65 packets of 960.
    EXPECT_LT(rmsOf(pcm, 52800, 9600), 50.0);

    const QStringList log = recorder.logLines();
    // value() gives an empty string for a missing line, so a log that is too short fails the
    // comparison instead of crashing.
    EXPECT_EQ(
        log.value(0),
        QStringLiteral("Talkback: UDP bereit → 127.0.0.1:%1 opus 48000 Hz, 960 Samples/Paket").arg(receiver.port()));
    EXPECT_EQ(log.value(1),
              QStringLiteral("Talkback: erstes Paket gesendet (%1 Bytes)").arg(datagrams[0].bytes.size()));
    EXPECT_EQ(log.value(2), QStringLiteral("Talkback: fertig, 65 Pakete"));
    EXPECT_EQ(log.size(), 3);
}

TEST_F(TalkbackStreamerTests, aacStreamIsAdtsFramedAndDecodes)
{
    UdpTestReceiver receiver;
    auto streamer = make({"127.0.0.1", receiver.port(), TalkbackCodec::aac, 22050});
    const double started = steadySeconds();
    streamer->start();
    // Stereo float at 44100 Hz: mixed down and resampled on the way.
    const std::vector<float> tone = sine(44100, 440.0, 0.25, 44100);
    std::vector<float> stereo;
    // Equal left and right samples let the mono mix keep the tone's amplitude of 0.25, which the
    // level check at the end relies on.
    for (float s : tone)
        stereo.insert(stereo.end(), {s, s});
    streamer->append(floatBuffer(stereo, 44100, 2));
    streamer->finish();
    ASSERT_TRUE(waitForEnd());

    const auto events = recorder.events();
    ASSERT_EQ(events.size(), 2u);
    ASSERT_EQ(events[1].kind, Kind::finished);
    // Resampling and encoder delay affect the packet count, so it is taken from the event and not
    // fixed here.
    const qint64 sent = events[1].packets;
    ASSERT_TRUE(TestEventLoop::waitUntil([&] { return qint64(receiver.count()) >= sent; }));
    const auto datagrams = receiver.datagrams();
    ASSERT_EQ(qint64(datagrams.size()), sent);
    for (const auto& datagram : datagrams) {
        const QByteArray& d = datagram.bytes;
        ASSERT_GT(d.size(), 7);
        // ADTS sync bits and a header without checksum, then the AAC-LC profile and rate index 7,
        // which stands for 22050 Hz.
        EXPECT_EQ(d.left(3), QByteArray::fromHex("FFF15C"));
        // The frame length is 13 bits spread over three bytes and includes the header. For 300
        // bytes they hold 0, 37 and 4: 37 * 8 + 4 = 300.
        const int length = ((quint8(d[3]) & 3) << 11) | (quint8(d[4]) << 3) | (quint8(d[5]) >> 5);
        EXPECT_EQ(length, d.size());
    }
    // An AAC frame holds 1024 samples, so a packet is due about every 46.4 ms.
    expectPaced(datagrams, 1024.0 / 22050.0, started);

    const DecodedAac decoded = decodeAdts(datagrams);
    EXPECT_EQ(decoded.sampleRate, 22050);
    EXPECT_EQ(decoded.channels, 1);
    EXPECT_EQ(qint64(decoded.pcm.size()), sent * 1024);
    // The whole second made it through the encoder's delay of 1024.
    ASSERT_GE(decoded.pcm.size(), 22050u + 1024u);
    double sum = 0.0;
    // 17000 samples from the middle of the tone, away from the encoder's delay and the closing
    // silence. The expected level is about 0.177.
    for (size_t i = 3000; i < 20000; ++i)
        sum += double(decoded.pcm[i]) * decoded.pcm[i];
    EXPECT_NEAR(std::sqrt(sum / 17000.0), 0.25 / std::sqrt(2.0), 0.03);
}

// Also fixes that the first finish() closes the input: were the second one or the late append() to
// count, more than 15 packets would arrive.
TEST_F(TalkbackStreamerTests, bracketedIpv6HostAndFinishWithNothingAppended)
{
    UdpTestReceiver receiver(QStringLiteral("::1"));
    auto streamer = make({"[::1]", receiver.port(), TalkbackCodec::opus, 16000});
    streamer->start();
    streamer->finish();
    streamer->finish();
    streamer->append(int16Buffer(toInt16(sine(16000, 300.0, 0.3, 16000)), 16000));
    ASSERT_TRUE(waitForEnd());
    // Only the closing silence: 4800 samples in packets of 320.
    EXPECT_EQ(recorder.events().back(), TalkbackStreamEvent::finished(15));
    ASSERT_TRUE(TestEventLoop::waitUntil([&] { return receiver.count() >= 15; }));
    EXPECT_EQ(receiver.count(), 15u);
    EXPECT_EQ(recorder.logLines().value(0),
              QStringLiteral("Talkback: UDP bereit → [::1]:%1 opus 16000 Hz, 320 Samples/Paket").arg(receiver.port()));
    EXPECT_EQ(recorder.events().size(), 2u);
}

// The system decides whether localhost resolves to IPv4 or IPv6 first, so the receiver listens on
// the family of the first result.
TEST_F(TalkbackStreamerTests, hostNamesAreLookedUp)
{
    const QList<QHostAddress> addresses = QHostInfo::fromName(QStringLiteral("localhost")).addresses();
    ASSERT_FALSE(addresses.isEmpty());
    UdpTestReceiver receiver(addresses.constFirst().protocol() == QAbstractSocket::IPv6Protocol
                                 ? QStringLiteral("::1")
                                 : QStringLiteral("127.0.0.1"));
    auto streamer = make({"localhost", receiver.port(), TalkbackCodec::opus, 48000});
    streamer->start();
    streamer->finish();
    ASSERT_TRUE(waitForEnd());
    EXPECT_EQ(recorder.events(), (std::vector{TalkbackStreamEvent::ready(), TalkbackStreamEvent::finished(15)}));
    ASSERT_TRUE(TestEventLoop::waitUntil([&] { return receiver.count() >= 15; }));
}

// UDP has no handshake, so the stream becomes ready even though nobody listens. The refusal shows
// only after a datagram has been sent.
TEST_F(TalkbackStreamerTests, refusedPortFailsTheStreamOnce)
{
    auto streamer = make({"127.0.0.1", UdpTestReceiver::closedPort(), TalkbackCodec::opus, 48000});
    streamer->start();
    streamer->append(int16Buffer(toInt16(sine(48000, 440.0, 0.25, 24000)), 48000));
    ASSERT_TRUE(waitForEnd());
    // Calls after the failure must neither send nor report anything; nor may the destructor
    // further down.
    streamer->finish();
    streamer->append(int16Buffer(std::vector<qint16>(960, 100), 48000));

    // The expected text comes from the system, so the test does not depend on its wording or
    // language.
    const QString refused = qt_error_string(ECONNREFUSED);
    const auto events = recorder.events();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0], TalkbackStreamEvent::ready());
    EXPECT_EQ(events[1], TalkbackStreamEvent::failed(refused));
    EXPECT_EQ(recorder.logLines().filter(QStringLiteral("Talkback: Fehler – ")),
              QStringList{QStringLiteral("Talkback: Fehler – ") + refused});
    streamer.reset();
    EXPECT_EQ(recorder.events().size(), 2u);
}

TEST_F(TalkbackStreamerTests, noReadyStateInTimeFailsAndALateReadyIsIgnored)
{
    auto state = std::make_shared<FakeTalkbackConnection::State>();
    state->readyOnStart = false;
    // The same reason twice in a row may give only one log line.
    state->waitingOnStart = {QStringLiteral("Netz nicht erreichbar"), QStringLiteral("Netz nicht erreichbar")};
    // The host comes from the console: a line break in it stays out of the
    // log's line structure.
    auto streamer = make({"cam.local\nX%3", 7004, TalkbackCodec::aac, 22050}, 1.0f, false, 0.2,
                         FakeTalkbackConnection::factory(state));
    streamer->start();
    ASSERT_TRUE(waitForEnd());

    // The event keeps the raw line break, while the log shows it as a backslash and n. The %3 in
    // the host must survive as text and not be taken for a QString::arg placeholder.
    const QString message = QStringLiteral("UDP-Verbindung zu cam.local\nX%3:7004 kommt nicht zustande");
    EXPECT_EQ(recorder.events(), std::vector{TalkbackStreamEvent::failed(message)});
    EXPECT_EQ(recorder.logLines(),
              (QStringList{
                  QStringLiteral("Talkback: UDP wartet (Netz nicht erreichbar)"),
                  QStringLiteral("Talkback: Fehler – UDP-Verbindung zu cam.local\\nX%3:7004 kommt nicht zustande")}));
    {
        std::lock_guard lock(state->mutex);
        EXPECT_TRUE(state->cancelled);
    }
    state->connection->becomeReady();
    EXPECT_EQ(recorder.events().size(), 1u);
}

// Without the stop, 48000 + 14400 samples would give 65 packets. Stopping after the second or so
// leaves the count far below 50.
TEST_F(TalkbackStreamerTests, stopDropsScheduledDatagramsWithoutAnEvent)
{
    auto state = std::make_shared<FakeTalkbackConnection::State>();
    auto streamer =
        make({"cam%3", 7004, TalkbackCodec::opus, 48000}, 1.0f, false, 2.0, FakeTalkbackConnection::factory(state));
    streamer->start();
    streamer->append(int16Buffer(toInt16(sine(48000, 440.0, 0.25, 48000)), 48000));
    streamer->finish();
    const auto sends = [&] {
        std::lock_guard lock(state->mutex);
        return state->sends;
    };
    ASSERT_TRUE(TestEventLoop::waitUntil([&] { return sends() >= 2; }));
    streamer->stop();
    // The cancellation may come after stop() has returned, so the count is read only once the
    // connection has seen it.
    ASSERT_TRUE(TestEventLoop::waitUntil([&] {
        std::lock_guard lock(state->mutex);
        return state->cancelled;
    }));
    const int atStop = sends();
    streamer->finish();
    streamer.reset();
    EXPECT_EQ(sends(), atStop);
    EXPECT_LT(atStop, 50);
    EXPECT_EQ(recorder.events(), std::vector{TalkbackStreamEvent::ready()});
    EXPECT_TRUE(recorder.logLines().filter(QStringLiteral("fertig")).isEmpty());
    EXPECT_EQ(recorder.logLines().value(0),
              QStringLiteral("Talkback: UDP bereit → cam%3:7004 opus 48000 Hz, 960 Samples/Paket"));
}

// The timeout of 10 s keeps the ready limit out of play. At 8000 Hz the closing silence is 2400
// samples, again 15 packets, this time of 160.
TEST_F(TalkbackStreamerTests, datagramsWaitForTheReadyState)
{
    auto state = std::make_shared<FakeTalkbackConnection::State>();
    state->readyOnStart = false;
    auto streamer =
        make({"cam.local", 7004, TalkbackCodec::opus, 8000}, 1.0f, false, 10.0, FakeTalkbackConnection::factory(state));
    streamer->start();
    streamer->finish();
    // The connection is not yet there when start() returns, so it has to be awaited before it can
    // be made ready.
    ASSERT_TRUE(TestEventLoop::waitUntil([&] { return state->connection != nullptr; }));
    // Runs after the queued finish(): the silence is scheduled and due.
    state->connection->becomeReady();
    ASSERT_TRUE(waitForEnd());
    EXPECT_EQ(recorder.events().back(), TalkbackStreamEvent::finished(15));
    std::lock_guard lock(state->mutex);
    EXPECT_EQ(state->sendsBeforeReady, 0);
    EXPECT_EQ(state->sends, 15);
}

TEST_F(TalkbackStreamerTests, unconvertibleAudioFailsTheStreamOnce)
{
    auto state = std::make_shared<FakeTalkbackConnection::State>();
    auto streamer =
        make({"10.0.0.7", 7004, TalkbackCodec::opus, 48000}, 1.0f, true, 2.0, FakeTalkbackConnection::factory(state));
    streamer->start();
    // Ten frames of 65 channels, more than the conversion accepts. The second buffer is just as
    // bad but must not bring a second failure.
    const std::vector<qint16> frames(65 * 10, 0);
    streamer->append(int16Buffer(frames, 48000, 65));
    streamer->append(int16Buffer(frames, 48000, 65));
    ASSERT_TRUE(waitForEnd());
    streamer.reset();
    const auto events = recorder.events();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[1], TalkbackStreamEvent::failed(
                             QStringLiteral("Die Ansage konnte nicht gelesen werden (Format 48000.0 Hz, 65 Kanäle).")));
}
