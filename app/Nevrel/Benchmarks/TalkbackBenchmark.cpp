// How the talkback encoder compares with ffmpeg's command-line encoders on
// the same PCM, and how closely the paced stream keeps its 20 ms grid:
//
//  (a) CPU seconds per second of audio for encoding and framing (RTP for
//      Opus at 48000 Hz, ADTS for AAC at 22050 Hz), in 20 ms pieces as the
//      microphone hands them over, against
//      `ffmpeg -f s16le -i pcm -c:a libopus|aac … -f null -` with the same
//      bit rate and settings. ffmpeg's start-up (the same command on 20 ms
//      of input) is shown and also taken off, for a net figure.
//  (b) ten seconds of audio handed to a streamer at once, received on
//      loopback with kernel time stamps: how late each datagram left
//      against the 20 ms grid (p50, p99, max). For scale, the same figures
//      of a bare thread that sleeps to a 20 ms grid and sends a datagram:
//      what the machine's scheduler allows at that moment.
//  (c) push-to-talk on the desktop's real audio stack: a private sound
//      server whose default microphone is a sine tone (PulseAudio, then
//      PipeWire with its PulseAudio service), the microphone capture feeding
//      a streamer that sends to loopback. From pressing (the capture starts)
//      to the first datagram, and from releasing (the capture stops) to the
//      last datagram that carries microphone sound, i.e. the one before the
//      streamer's closing silence (below zero when everything recorded
//      had already left at the release). The microphone is a tone fed into
//      a pipe source in 10 ms pieces at real-time pace. Goal: each at most
//      150 ms. Also shown: how long the capture takes to open, when its
//      first buffer comes, and how much sound each buffer carries.
//
// Rounds alternate between the sides so a change in the machine's load hits
// both alike; medians count. Run: build/app/Nevrel/Benchmarks/NevrelTalkbackBenchmark
// (only the talk latency: NevrelTalkbackBenchmark latency)

#include "Media/Audio/Adts.h"
#include "Media/Audio/AutomaticGainControl.h"
#include "Media/Audio/RtpPacketizer.h"
#include "Media/Audio/TalkbackEncoder.h"
#include "Media/Audio/TalkbackResampler.h"
#include "Platform/QtAudioInputBackend.h"
#include "Platform/UdpTalkbackConnection.h"
#include "Services/Sound/MicrophoneCapture.h"
#include "Services/Talkback/TalkbackStreamer.h"
#include "Support/PrivateSoundServer.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <netinet/in.h>
#include <numbers>
#include <poll.h>
#include <random>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <time.h>
#include <unistd.h>
#include <vector>

extern char** environ;

static constexpr int audioSeconds = 120;
static constexpr int rounds = 5;
static constexpr int jitterSeconds = 10;
static constexpr int latencyRounds = 10;
// The streamer ends every talk with 0.3 s of silence: 15 Opus datagrams.
static constexpr int closingDatagrams = 15;

static double median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

static double percentile(std::vector<double> values, double p)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const size_t index = std::min(values.size() - 1, size_t(std::ceil(p * double(values.size()))) - 1);
    return values[index];
}

static double threadCpuSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

static QString loadAverage()
{
    QFile file(QStringLiteral("/proc/loadavg"));
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("?");
    return QString::fromLatin1(file.readAll()).section(u' ', 0, 2);
}

// Voice-like test signal: a gliding pitch with a few harmonics, syllables
// of about 4 per second, hiss between them and short pauses.
static std::vector<qint16> speechLike(int rate, int seconds)
{
    std::mt19937 random(7);
    std::normal_distribution<double> noise(0.0, 1.0);
    std::vector<qint16> samples(size_t(rate) * size_t(seconds));
    double phase = 0.0;
    for (size_t i = 0; i < samples.size(); ++i) {
        const double t = double(i) / rate;
        const double pitch = 140.0 + 40.0 * std::sin(2 * std::numbers::pi * 0.7 * t);
        phase += 2 * std::numbers::pi * pitch / rate;
        double voiced = 0.0;
        for (int h = 1; h <= 6; ++h)
            voiced += std::sin(double(h) * phase) / double(h);
        const double syllable = std::max(0.0, std::sin(2 * std::numbers::pi * 4.0 * t));
        const double pause = std::fmod(t, 3.0) > 2.6 ? 0.0 : 1.0;
        const double value = pause * (0.25 * syllable * voiced + 0.02 * (1.0 - syllable) * noise(random));
        samples[i] = qint16(std::clamp(value, -1.0, 1.0) * 32000.0);
    }
    return samples;
}

struct ChildRun {
    bool ok = false;
    double cpuSeconds = 0;
};

static ChildRun runChild(const QStringList& arguments)
{
    std::vector<QByteArray> storage;
    for (const QString& argument : arguments)
        storage.push_back(argument.toLocal8Bit());
    std::vector<char*> argv;
    for (QByteArray& argument : storage)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    ChildRun run;
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        return run;
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) != pid)
        return run;
    run.cpuSeconds = double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                     double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    run.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return run;
}

struct CodecCase {
    TalkbackCodec codec;
    int rate;
    QString ffmpegEncoder;
    QStringList ffmpegOptions;
};

static QStringList ffmpegCommand(const CodecCase& c, const QString& pcmPath, std::optional<double> duration)
{
    QStringList arguments{QStringLiteral("ffmpeg"),    QStringLiteral("-hide_banner"), QStringLiteral("-nostdin"),
                          QStringLiteral("-loglevel"), QStringLiteral("error"),        QStringLiteral("-threads"),
                          QStringLiteral("1"),         QStringLiteral("-f"),           QStringLiteral("s16le"),
                          QStringLiteral("-ar"),       QString::number(c.rate),        QStringLiteral("-ac"),
                          QStringLiteral("1")};
    if (duration)
        arguments << QStringLiteral("-t") << QString::number(*duration);
    arguments << QStringLiteral("-i") << pcmPath << QStringLiteral("-c:a") << c.ffmpegEncoder << c.ffmpegOptions
              << QStringLiteral("-b:a") << QString::number(TalkbackEncoder::bitRate(c.codec, c.rate))
              << QStringLiteral("-f") << QStringLiteral("null") << QStringLiteral("-");
    return arguments;
}

// Encoder and framing, in 20 ms pieces; CPU seconds of this thread.
static double encodeAndFrame(const CodecCase& c, const std::vector<qint16>& pcm, qint64& bytes)
{
    const double before = threadCpuSeconds();
    auto encoder = std::move(TalkbackEncoder::make(c.codec, c.rate)).value();
    RtpPacketizer packetizer(RtpPacketizer::opusPayloadType, 1, 2, 3);
    const size_t piece = size_t(c.rate / 50);
    bytes = 0;
    for (size_t start = 0; start < pcm.size(); start += piece) {
        const auto packets =
            encoder->encode(std::span(pcm).subspan(start, std::min(piece, pcm.size() - start))).value();
        for (const EncodedPacket& packet : packets) {
            const QByteArray datagram =
                c.codec == TalkbackCodec::opus
                    ? packetizer.packet(packet.data, RtpPacketizer::timestampIncrement(packet.frames, c.rate))
                    : *Adts::frame(packet.data, c.rate, 1);
            bytes += datagram.size();
        }
    }
    return threadCpuSeconds() - before;
}

// The streamer's whole chain on 48 kHz float microphone audio: resampling,
// gain control, encoding and framing.
static double wholeChain(const CodecCase& c, const std::vector<qint16>& pcm48k)
{
    std::vector<float> microphone(pcm48k.size());
    std::transform(pcm48k.begin(), pcm48k.end(), microphone.begin(), [](qint16 s) { return float(s) / 32768.0f; });
    QAudioFormat format;
    format.setSampleRate(48000);
    format.setChannelCount(1);
    format.setSampleFormat(QAudioFormat::Float);
    const double before = threadCpuSeconds();
    TalkbackResampler resampler(c.rate, 1.0f);
    AutomaticGainControl level(c.rate, 1.5f, true);
    auto encoder = std::move(TalkbackEncoder::make(c.codec, c.rate)).value();
    RtpPacketizer packetizer(RtpPacketizer::opusPayloadType, 1, 2, 3);
    for (size_t start = 0; start < microphone.size(); start += 960) {
        const size_t count = std::min<size_t>(960, microphone.size() - start);
        const QAudioBuffer buffer(
            QByteArray(reinterpret_cast<const char*>(microphone.data() + start), qsizetype(count * sizeof(float))),
            format);
        const auto packets = encoder->encode(level.process(resampler.convert(buffer).value())).value();
        for (const EncodedPacket& packet : packets) {
            if (c.codec == TalkbackCodec::opus)
                packetizer.packet(packet.data, RtpPacketizer::timestampIncrement(packet.frames, c.rate));
            else
                Adts::frame(packet.data, c.rate, 1);
        }
    }
    return threadCpuSeconds() - before;
}

static std::vector<qint16> resampledTo(int rate, const std::vector<qint16>& pcm48k)
{
    if (rate == 48000)
        return pcm48k;
    TalkbackResampler resampler(rate, 1.0f);
    QAudioFormat format;
    format.setSampleRate(48000);
    format.setChannelCount(1);
    format.setSampleFormat(QAudioFormat::Int16);
    return resampler
        .convert(QAudioBuffer(QByteArray(reinterpret_cast<const char*>(pcm48k.data()), qsizetype(pcm48k.size() * 2)),
                              format))
        .value();
}

static void compareCpu(const QString& folder, const std::vector<qint16>& pcm48k)
{
    const std::vector<CodecCase> cases = {
        {TalkbackCodec::opus,
         48000,
         QStringLiteral("libopus"),
         {QStringLiteral("-application"), QStringLiteral("voip"), QStringLiteral("-frame_duration"),
          QStringLiteral("20"), QStringLiteral("-compression_level"), QStringLiteral("10")}},
        {TalkbackCodec::aac, 22050, QStringLiteral("aac"), {QStringLiteral("-profile:a"), QStringLiteral("aac_low")}},
    };
    std::printf("(a) CPU per second of audio, %d s of speech-like PCM, %d rounds, medians\n", audioSeconds, rounds);
    std::printf("%-6s %7s %12s %12s %12s %12s %10s %12s\n", "codec", "rate", "nevrel ms/s", "ffmpeg ms/s",
                "ffmpeg start", "ffmpeg net", "ratio net", "chain ms/s");
    for (const CodecCase& c : cases) {
        const std::vector<qint16> pcm = resampledTo(c.rate, pcm48k);
        const QString path = folder + QStringLiteral("/speech-%1.s16").arg(c.rate);
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        file.write(reinterpret_cast<const char*>(pcm.data()), qint64(pcm.size() * 2));
        file.close();
        const double seconds = double(pcm.size()) / c.rate;

        std::vector<double> ours, theirs, startup, chain;
        qint64 bytes = 0;
        for (int round = 0; round < rounds; ++round) {
            const ChildRun full = runChild(ffmpegCommand(c, path, std::nullopt));
            const ChildRun brief = runChild(ffmpegCommand(c, path, 0.02));
            if (!full.ok || !brief.ok) {
                std::printf("ffmpeg failed for %s\n", qPrintable(c.ffmpegEncoder));
                return;
            }
            theirs.push_back(full.cpuSeconds);
            startup.push_back(brief.cpuSeconds);
            ours.push_back(encodeAndFrame(c, pcm, bytes));
            chain.push_back(wholeChain(c, pcm48k));
        }
        const double oursMs = median(ours) / seconds * 1000;
        const double theirsMs = median(theirs) / seconds * 1000;
        const double netMs = std::max(0.0, median(theirs) - median(startup)) / seconds * 1000;
        std::printf("%-6s %7d %12.3f %12.3f %10.0f ms %12.3f %10.2f %12.3f   (%.1f kbit/s sent)\n",
                    qPrintable(TalkbackCodecs::rawValue(c.codec)), c.rate, oursMs, theirsMs, median(startup) * 1000,
                    netMs, netMs > 0 ? oursMs / netMs : 0.0, median(chain) / (double(pcm48k.size()) / 48000) * 1000,
                    double(bytes) * 8 / seconds / 1000);
    }
}

// Loopback receiver with kernel receive time stamps.
class StampedReceiver {
public:
    StampedReceiver()
    {
        m_socket = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(m_socket, reinterpret_cast<sockaddr*>(&address), sizeof address);
        socklen_t length = sizeof address;
        ::getsockname(m_socket, reinterpret_cast<sockaddr*>(&address), &length);
        m_port = ntohs(address.sin_port);
        const int on = 1;
        ::setsockopt(m_socket, SOL_SOCKET, SO_TIMESTAMPNS, &on, sizeof on);
        m_thread = std::jthread([this] { run(); });
    }
    ~StampedReceiver()
    {
        m_ending = true;
        m_thread.join();
        ::close(m_socket);
    }
    quint16 port() const { return m_port; }
    std::vector<double> stamps()
    {
        std::lock_guard lock(m_mutex);
        return m_stamps;
    }

private:
    void run()
    {
        char data[4096];
        char control[256];
        while (!m_ending) {
            pollfd fd{m_socket, POLLIN, 0};
            if (::poll(&fd, 1, 20) <= 0)
                continue;
            iovec io{data, sizeof data};
            msghdr message{};
            message.msg_iov = &io;
            message.msg_iovlen = 1;
            message.msg_control = control;
            message.msg_controllen = sizeof control;
            if (::recvmsg(m_socket, &message, 0) < 0)
                continue;
            for (cmsghdr* c = CMSG_FIRSTHDR(&message); c; c = CMSG_NXTHDR(&message, c)) {
                if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_TIMESTAMPNS) {
                    timespec stamp{};
                    std::memcpy(&stamp, CMSG_DATA(c), sizeof stamp);
                    std::lock_guard lock(m_mutex);
                    m_stamps.push_back(double(stamp.tv_sec) + double(stamp.tv_nsec) / 1e9);
                }
            }
        }
    }

    int m_socket = -1;
    quint16 m_port = 0;
    std::atomic<bool> m_ending{false};
    std::mutex m_mutex; // guards m_stamps
    std::vector<double> m_stamps;
    std::jthread m_thread;
};

static void measureJitter(const std::vector<qint16>& pcm48k)
{
    StampedReceiver receiver;
    std::atomic<bool> done{false};
    std::atomic<qint64> sent{0};
    auto streamer =
        std::move(TalkbackStreamer::make(
                      {QStringLiteral("127.0.0.1"), receiver.port(), TalkbackCodec::opus, 48000}, 1.0f, false, 2.0, {},
                      [&](const TalkbackStreamEvent& event) {
                          if (event.kind != TalkbackStreamEvent::Kind::ready) {
                              sent = event.packets;
                              done = true;
                          }
                      },
                      [] { return new UdpTalkbackConnection(); }))
            .value();
    streamer->start();
    QAudioFormat format;
    format.setSampleRate(48000);
    format.setChannelCount(1);
    format.setSampleFormat(QAudioFormat::Int16);
    const size_t count = size_t(48000 * jitterSeconds);
    streamer->append(
        QAudioBuffer(QByteArray(reinterpret_cast<const char*>(pcm48k.data()), qsizetype(count * 2)), format));
    streamer->finish();
    while (!done)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    while (qint64(receiver.stamps().size()) < sent)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const std::vector<double> stamps = receiver.stamps();

    // Datagrams never leave early, so the grid's start is where the least
    // late one says; lateness is measured from there.
    double anchor = stamps.front();
    for (size_t k = 0; k < stamps.size(); ++k)
        anchor = std::min(anchor, stamps[k] - 0.020 * double(k));
    std::vector<double> lateMs;
    for (size_t k = 0; k < stamps.size(); ++k)
        lateMs.push_back((stamps[k] - anchor - 0.020 * double(k)) * 1000);
    std::printf("\n(b) send time against the 20 ms grid, %d s Opus handed over at once, %zu datagrams\n", jitterSeconds,
                stamps.size());
    std::printf("    late p50 %.3f ms, p99 %.3f ms, max %.3f ms; first datagram %.3f ms after the grid's start\n",
                percentile(lateMs, 0.5), percentile(lateMs, 0.99), percentile(lateMs, 1.0), lateMs.front());
}

// A bare thread sending a datagram on every step of a 20 ms grid.
static void measureSchedulerFloor()
{
    StampedReceiver receiver;
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(receiver.port());
    ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    const size_t count = size_t(jitterSeconds * 50);
    std::jthread sender([&] {
        timespec start{};
        clock_gettime(CLOCK_MONOTONIC, &start);
        for (size_t k = 0; k < count; ++k) {
            const qint64 due = qint64(start.tv_sec) * 1000000000 + start.tv_nsec + qint64(k) * 20000000;
            const timespec until{time_t(due / 1000000000), long(due % 1000000000)};
            while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) == EINTR) { }
            ::send(fd, "x", 1, 0);
        }
    });
    sender.join();
    while (receiver.stamps().size() < count)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ::close(fd);
    const std::vector<double> stamps = receiver.stamps();
    double anchor = stamps.front();
    for (size_t k = 0; k < stamps.size(); ++k)
        anchor = std::min(anchor, stamps[k] - 0.020 * double(k));
    std::vector<double> lateMs;
    for (size_t k = 0; k < stamps.size(); ++k)
        lateMs.push_back((stamps[k] - anchor - 0.020 * double(k)) * 1000);
    std::printf("    bare thread on the same grid: late p50 %.3f ms, p99 %.3f ms, max %.3f ms\n",
                percentile(lateMs, 0.5), percentile(lateMs, 0.99), percentile(lateMs, 1.0));
}

// Runs this program again with its output going where ours goes.
static void runChildVisible(const QStringList& arguments)
{
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedChannels);
    child.start(arguments.first(), arguments.mid(1));
    child.waitForFinished(-1);
}

static double realtimeNow()
{
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

static void runEvents(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

struct TalkRound {
    double pressMs = -1;
    double releaseMs = -1;
    // Where the press's time goes: until the capture hands over its first
    // buffer, and how much sound each buffer carries on average.
    double openMs = -1;
    double firstBufferMs = -1;
    double pieceMs = -1;
};

// One press of "Sprechen" held for a second.
static TalkRound talkOnce(MicrophoneCapture& microphone)
{
    StampedReceiver receiver;
    std::atomic<bool> ready{false};
    std::atomic<bool> done{false};
    std::atomic<qint64> sent{0};
    auto made = TalkbackStreamer::make(
        {QStringLiteral("127.0.0.1"), receiver.port(), TalkbackCodec::opus, 48000}, 1.0f, true, 2.0, {},
        [&](const TalkbackStreamEvent& event) {
            if (event.kind == TalkbackStreamEvent::Kind::ready) {
                ready = true;
                return;
            }
            sent = event.packets;
            done = true;
        },
        [] { return new UdpTalkbackConnection(); });
    if (!made)
        return {};
    std::unique_ptr<TalkbackStreamer> streamer = std::move(made).value();
    streamer->start();
    for (int i = 0; i < 200 && !ready; ++i)
        runEvents(5);
    TalkbackStreamer* sink = streamer.get();
    std::mutex mutex; // guards the four below, written on the capture thread
    double firstBuffer = 0;
    qint64 frames = 0;
    int pieces = 0;
    int rate = 0;
    const double pressed = realtimeNow();
    if (!microphone.start(
            std::nullopt,
            [&, sink](const QAudioBuffer& buffer) {
                {
                    std::lock_guard lock(mutex);
                    if (pieces++ == 0)
                        firstBuffer = realtimeNow();
                    frames += buffer.frameCount();
                    rate = buffer.format().sampleRate();
                }
                sink->append(buffer);
            },
            [] {}))
        return {};
    const double opened = realtimeNow();
    runEvents(1000);
    const double released = realtimeNow();
    microphone.stop();
    streamer->finish();
    for (int i = 0; i < 1000 && !done; ++i)
        runEvents(5);
    for (int i = 0; i < 400 && qint64(receiver.stamps().size()) < sent; ++i)
        runEvents(5);
    const std::vector<double> stamps = receiver.stamps();
    if (stamps.size() <= size_t(closingDatagrams))
        return {};
    std::lock_guard lock(mutex);
    return {(stamps.front() - pressed) * 1000, (stamps[stamps.size() - 1 - closingDatagrams] - released) * 1000,
            (opened - pressed) * 1000, (firstBuffer - pressed) * 1000,
            rate > 0 ? 1000.0 * double(frames) / pieces / rate : -1};
}

static void measureTalkLatency(PrivateSoundServer::Kind kind)
{
    PrivateSoundServer server(kind);
    const QString name = PrivateSoundServer::name(kind);
    if (!server.isRunning()) {
        std::printf("    %-30s not measured: %s\n", qPrintable(name), qPrintable(server.error()));
        return;
    }
    QtAudioInputBackend backend;
    MicrophoneCapture microphone(backend, [](const QString&) {});
    std::vector<double> press, release, open, firstBuffer, piece;
    for (int round = 0; round < latencyRounds; ++round) {
        const TalkRound result = talkOnce(microphone);
        if (result.pressMs < 0) {
            std::printf("    %-30s round %d failed\n", qPrintable(name), round + 1);
            continue;
        }
        press.push_back(result.pressMs);
        release.push_back(result.releaseMs);
        open.push_back(result.openMs);
        firstBuffer.push_back(result.firstBufferMs);
        piece.push_back(result.pieceMs);
    }
    std::printf("    %-30s press to first datagram p50 %6.1f ms, max %6.1f ms; "
                "release to last sound p50 %6.1f ms, max %6.1f ms\n",
                qPrintable(name), percentile(press, 0.5), percentile(press, 1.0), percentile(release, 0.5),
                percentile(release, 1.0));
    std::printf("    %-30s of the press: capture open p50 %6.1f ms, max %6.1f ms; first microphone buffer p50 "
                "%6.1f ms, max %6.1f ms;\n    %-30s %.1f ms of sound per buffer (p50); %zu of %d presses measured\n",
                "", percentile(open, 0.5), percentile(open, 1.0), percentile(firstBuffer, 0.5),
                percentile(firstBuffer, 1.0), "", percentile(piece, 0.5), press.size(), latencyRounds);
}

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    const bool latencyOnly = argc > 1 && std::strcmp(argv[1], "latency") == 0;
    if (latencyOnly) {
        // One process talks to one sound server: the second kind runs in a
        // child of its own.
        if (argc > 2 && std::strcmp(argv[2], "pipewire") == 0) {
            measureTalkLatency(PrivateSoundServer::Kind::pipeWire);
            return 0;
        }
        std::printf("load average before: %s\n", qPrintable(loadAverage()));
        std::printf("(c) talk latency, %d presses of one second on each sound server\n", latencyRounds);
        measureTalkLatency(PrivateSoundServer::Kind::pulseAudio);
        std::fflush(stdout);
        runChildVisible({QString::fromLocal8Bit(argv[0]), QStringLiteral("latency"), QStringLiteral("pipewire")});
        std::printf("load average after: %s\n", qPrintable(loadAverage()));
        return 0;
    }
    QTemporaryDir folder;
    std::printf("load average before: %s\n\n", qPrintable(loadAverage()));
    const std::vector<qint16> pcm48k = speechLike(48000, audioSeconds);
    compareCpu(folder.path(), pcm48k);
    measureJitter(pcm48k);
    measureSchedulerFloor();
    std::printf("\n(c) talk latency, %d presses of one second on each sound server\n", latencyRounds);
    std::fflush(stdout);
    measureTalkLatency(PrivateSoundServer::Kind::pulseAudio);
    std::fflush(stdout);
    runChildVisible({QString::fromLocal8Bit(argv[0]), QStringLiteral("latency"), QStringLiteral("pipewire")});
    std::printf("\nload average after: %s\n", qPrintable(loadAverage()));
    return 0;
}
