#include "Media/StreamDecoder.h"

#include "Media/AudioResampler.h"
#include "Media/AudioRingBuffer.h"
#include "Media/DecodeThreads.h"
#include "Media/FrameScaler.h"
#include "Media/StreamAddress.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/error.h>
#include <libavutil/log.h>
}

#include <QDebug>

#include <algorithm>
#include <mutex>
#include <thread>

struct FormatContextCloser {
    void operator()(AVFormatContext* context) const { avformat_close_input(&context); }
};
struct CodecContextFreer {
    void operator()(AVCodecContext* context) const { avcodec_free_context(&context); }
};
struct PacketFreer {
    void operator()(AVPacket* packet) const { av_packet_free(&packet); }
};
struct FrameFreer {
    void operator()(AVFrame* frame) const { av_frame_free(&frame); }
};
using FormatContextPtr = std::unique_ptr<AVFormatContext, FormatContextCloser>;
using CodecContextPtr = std::unique_ptr<AVCodecContext, CodecContextFreer>;
using PacketPtr = std::unique_ptr<AVPacket, PacketFreer>;
using FramePtr = std::unique_ptr<AVFrame, FrameFreer>;

static QString errorText(int code)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return QString::fromUtf8(text);
}

static std::uint32_t codecFourCC(AVCodecID codec)
{
    switch (codec) {
    case AV_CODEC_ID_AV1:
        return fourCC('a', 'v', '0', '1');
    case AV_CODEC_ID_H264:
        return fourCC('h', '2', '6', '4');
    case AV_CODEC_ID_HEVC:
        return fourCC('h', 'e', 'v', 'c');
    case AV_CODEC_ID_MJPEG:
        return fourCC('M', 'J', 'P', 'G');
    case AV_CODEC_ID_MPEG4:
        return fourCC('m', 'p', '4', 'v');
    case AV_CODEC_ID_VP8:
        return fourCC('V', 'P', '8', '0');
    case AV_CODEC_ID_VP9:
        return fourCC('V', 'P', '9', '0');
    default:
        return 0;
    }
}

// A software decoder for the stream, or none.
static CodecContextPtr openDecoder(const AVStream& stream, bool lowLatencyVideo)
{
    const AVCodec* codec = avcodec_find_decoder(stream.codecpar->codec_id);
    if (!codec)
        return {};
    CodecContextPtr context(avcodec_alloc_context3(codec));
    if (!context || avcodec_parameters_to_context(context.get(), stream.codecpar) < 0)
        return {};
    context->pkt_timebase = stream.time_base;
    if (lowLatencyVideo) {
        // Slice threads only: frame threads would hold every picture back
        // by one frame per thread.
        context->thread_type = FF_THREAD_SLICE;
        context->thread_count = std::clamp(int(std::thread::hardware_concurrency()), 1, 4);
    }
    if (avcodec_open2(context.get(), codec, nullptr) < 0)
        return {};
    return context;
}

std::shared_ptr<StreamDecoder> StreamDecoder::create(const QUrl& url, const MediaOptions& options, AudioOutput audio,
                                                     Events events)
{
    static std::once_flag quietLibraries;
    // The libraries' own messages may quote the stream address with its
    // token; our log lines say what matters.
    std::call_once(quietLibraries, [] { av_log_set_level(AV_LOG_QUIET); });
    return std::shared_ptr<StreamDecoder>(new StreamDecoder(url, options, std::move(audio), std::move(events)));
}

bool StreamDecoder::start(DecodeThreads& threads)
{
    if (m_started.exchange(true))
        return false;
    return threads.start(shared_from_this());
}

StreamDecoder::StreamDecoder(const QUrl& url, const MediaOptions& options, AudioOutput audio, Events events)
    : m_url(url)
    , m_options(options)
    , m_audio(std::move(audio))
    , m_events(std::move(events))
{
}

StreamDecoder::~StreamDecoder() = default;

void StreamDecoder::abort()
{
    m_aborted.store(true);
    std::lock_guard lock(m_eventsMutex);
    m_events = {};
}

VideoPicture StreamDecoder::takeFrame()
{
    m_notifyPending.store(false);
    std::lock_guard lock(m_frameMutex);
    return m_latest;
}

void StreamDecoder::setTargetSize(QSize pixels)
{
    m_targetWidth.store(std::max(0, pixels.width()));
    m_targetHeight.store(std::max(0, pixels.height()));
}

QSize StreamDecoder::targetSize() const
{
    return {m_targetWidth.load(), m_targetHeight.load()};
}

int StreamDecoder::interruptCallback(void* opaque)
{
    return static_cast<StreamDecoder*>(opaque)->m_aborted.load() ? 1 : 0;
}

void StreamDecoder::publish(const VideoPicture& picture)
{
    {
        std::lock_guard lock(m_frameMutex);
        m_latest = picture;
    }
    if (m_notifyPending.exchange(true))
        return;
    std::lock_guard lock(m_eventsMutex);
    if (!m_aborted.load() && m_events.frameAvailable)
        m_events.frameAvailable();
}

void StreamDecoder::emitState(VideoPlayerState state)
{
    std::lock_guard lock(m_eventsMutex);
    if (!m_aborted.load() && m_events.stateChanged)
        m_events.stateChanged(state);
}

void StreamDecoder::emitVideoTrack(VideoTrackInfo info)
{
    std::lock_guard lock(m_eventsMutex);
    if (!m_aborted.load() && m_events.videoTrackFound)
        m_events.videoTrackFound(info);
}

void StreamDecoder::emitAudioTrack()
{
    std::lock_guard lock(m_eventsMutex);
    if (!m_aborted.load() && m_events.audioTrackFound)
        m_events.audioTrackFound();
}

void StreamDecoder::run()
{
    const QString host = StreamAddress::hostForLog(m_url);
    if (!StreamAddress::isPlayable(m_url)) {
        emitState(VideoPlayerState::error);
        return;
    }
    emitState(VideoPlayerState::opening);

    AVFormatContext* rawFormat = avformat_alloc_context();
    if (!rawFormat) {
        emitState(VideoPlayerState::error);
        return;
    }
    rawFormat->interrupt_callback.callback = &StreamDecoder::interruptCallback;
    rawFormat->interrupt_callback.opaque = this;

    AVDictionary* options = nullptr;
    if (m_options.rtspOverTCP) {
        av_dict_set(&options, "rtsp_transport", "tcp", 0);
        // Nothing but the RTSP connection itself (plain or TLS) may be
        // opened for the stream, whatever the server answers.
        av_dict_set(&options, "protocol_whitelist", "tcp,tls", 0);
    } else {
        av_dict_set(&options, "protocol_whitelist", "tcp,tls,udp,rtp", 0);
    }
    av_dict_set_int(&options, "timeout", std::chrono::duration_cast<std::chrono::microseconds>(socketTimeout).count(),
                    0);
    av_dict_set_int(&options, "max_delay", std::int64_t(m_options.networkCachingMilliseconds) * 1000, 0);

    const QByteArray address = m_url.toEncoded();
    int result = avformat_open_input(&rawFormat, address.constData(), av_find_input_format("rtsp"), &options);
    av_dict_free(&options);
    if (result < 0) {
        // avformat_open_input frees the context on failure.
        if (!m_aborted.load()) {
            qWarning().noquote() << "Video: could not open stream from" << host << "–" << errorText(result);
            emitState(VideoPlayerState::error);
        }
        return;
    }
    FormatContextPtr format(rawFormat);
    if (m_aborted.load())
        return;
    emitState(VideoPlayerState::playing);

    // The stream's parameters come from its session description; probing
    // further into the stream would only delay the first picture.
    int videoIndex = -1;
    int audioIndex = -1;
    CodecContextPtr video;
    CodecContextPtr audio;
    std::unique_ptr<AudioResampler> resampler;
    unsigned inspectedStreams = 0;

    auto takeStreams = [&] {
        if (videoIndex < 0) {
            const int best = av_find_best_stream(format.get(), AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
            if (best >= 0) {
                const AVStream& stream = *format->streams[best];
                videoIndex = best;
                video = openDecoder(stream, true);
                emitVideoTrack({codecFourCC(stream.codecpar->codec_id), bool(video)});
                if (!video)
                    qWarning().noquote() << "Video: no decoder for the video of" << host << "("
                                         << avcodec_get_name(stream.codecpar->codec_id) << ")";
            }
        }
        if (audioIndex < 0 && m_audio.buffer) {
            const int best = av_find_best_stream(format.get(), AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
            if (best >= 0) {
                audioIndex = best;
                audio = openDecoder(*format->streams[best], false);
                if (audio) {
                    resampler = std::make_unique<AudioResampler>(m_audio.format);
                    emitAudioTrack();
                }
            }
        }
        inspectedStreams = format->nb_streams;
    };
    takeStreams();

    PacketPtr packet(av_packet_alloc());
    FramePtr frame(av_frame_alloc());
    if (!packet || !frame) {
        emitState(VideoPlayerState::error);
        return;
    }
    FrameScaler scaler;
    bool hadCleanPicture = false;

    auto receiveVideo = [&] {
        while (!m_aborted.load() && avcodec_receive_frame(video.get(), frame.get()) == 0) {
            // Pictures decoded before the first complete key frame are grey
            // smears; skip them.
            const bool corrupt = (frame->flags & AV_FRAME_FLAG_CORRUPT) || frame->decode_error_flags;
            if (corrupt && !hadCleanPicture) {
                av_frame_unref(frame.get());
                continue;
            }
            hadCleanPicture = true;
            const VideoPicture picture = scaler.convert(*frame, targetSize());
            av_frame_unref(frame.get());
            if (picture.isNull())
                continue;
            m_decodedVideo.fetch_add(1);
            publish(picture);
        }
    };
    auto receiveAudio = [&] {
        while (!m_aborted.load() && avcodec_receive_frame(audio.get(), frame.get()) == 0) {
            const QByteArray samples = resampler->convert(*frame);
            av_frame_unref(frame.get());
            m_audio.buffer->append(samples.constData(), samples.size());
        }
    };

    VideoPlayerState ending = VideoPlayerState::ended;
    while (!m_aborted.load()) {
        result = av_read_frame(format.get(), packet.get());
        if (result == AVERROR(EAGAIN)) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            continue;
        }
        if (result < 0) {
            if (result != AVERROR_EOF) {
                ending = VideoPlayerState::error;
                if (!m_aborted.load())
                    qWarning().noquote() << "Video: stream from" << host << "broke off –" << errorText(result);
            }
            break;
        }
        if (format->nb_streams != inspectedStreams)
            takeStreams();
        if (packet->stream_index == videoIndex && video) {
            // A packet the decoder refuses is skipped; the next key frame
            // recovers the picture.
            avcodec_send_packet(video.get(), packet.get());
            receiveVideo();
        } else if (packet->stream_index == audioIndex && audio && !m_audioMuted.load()) {
            avcodec_send_packet(audio.get(), packet.get());
            receiveAudio();
        }
        av_packet_unref(packet.get());
    }
    if (m_aborted.load())
        return;
    if (ending == VideoPlayerState::ended && video) {
        avcodec_send_packet(video.get(), nullptr);
        receiveVideo();
    }
    emitState(ending);
}
