/*
 * Opens a sound file with FFmpeg, picks its best audio stream and turns it into planar 32-bit
 * float. Both probe() and decode() go through OpenFile, whose open() must succeed before its codec
 * or format is used. probe() stops there, while decode() reads packet after packet, sends those of
 * the chosen stream to the decoder and drains the finished frames after each one. A frame reaches
 * the sink either directly or through a sample-format converter. An error can also come after the
 * sink has received some pieces.
 */
#include "Media/Audio/AudioFileDecoder.h"

#include "Media/FfmpegErrorText.h"

#include <QFile>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/frame.h>
#include <libavutil/samplefmt.h>
#include <libswresample/swresample.h>
}

#include <memory>
#include <vector>

namespace {

// The FFmpeg free functions take the pointer's address and set it to null. Here that is just the
// local copy, which is enough because unique_ptr drops its own.
struct FormatCloser {
    void operator()(AVFormatContext* context) const { avformat_close_input(&context); }
};
struct CodecFreer {
    void operator()(AVCodecContext* context) const { avcodec_free_context(&context); }
};
struct FrameFreer {
    void operator()(AVFrame* frame) const { av_frame_free(&frame); }
};
struct PacketFreer {
    void operator()(AVPacket* packet) const { av_packet_free(&packet); }
};
struct ResamplerFreer {
    void operator()(SwrContext* context) const { swr_free(&context); }
};

// Our sound files never hold more channels than this.
constexpr int maxChannels = 64;

// Holds the demuxer and the decoder of one file. The codec is declared after the format and is
// therefore destroyed first.
class OpenFile {
public:
    std::unique_ptr<AVFormatContext, FormatCloser> format;
    std::unique_ptr<AVCodecContext, CodecFreer> codec;
    int stream = -1;

    AudioStatus open(const QString& path)
    {
        AVFormatContext* raw = nullptr;
        const QByteArray name = QFile::encodeName(path);
        int result = avformat_open_input(&raw, name.constData(), nullptr, nullptr);
        if (result < 0) {
            return AnnouncementAudioError(AudioFileDecoder::errorText(result));
        }
        // Taken over only after success, because avformat_open_input frees the context itself when
        // it fails.
        format.reset(raw);
        result = avformat_find_stream_info(format.get(), nullptr);
        if (result < 0) {
            return AnnouncementAudioError(AudioFileDecoder::errorText(result));
        }
        const AVCodec* decoder = nullptr;
        stream = av_find_best_stream(format.get(), AVMEDIA_TYPE_AUDIO, -1, -1, &decoder, 0);
        // A negative stream number is itself the error code, for example when the file has no
        // audio stream, so it is passed on as it is.
        if (stream < 0 || !decoder) {
            return AnnouncementAudioError(AudioFileDecoder::errorText(stream < 0 ? stream : AVERROR_DECODER_NOT_FOUND));
        }
        codec.reset(avcodec_alloc_context3(decoder));
        if (!codec) {
            return AnnouncementAudioError(AudioFileDecoder::errorText(AVERROR(ENOMEM)));
        }
        result = avcodec_parameters_to_context(codec.get(), format->streams[stream]->codecpar);
        if (result >= 0) {
            result = avcodec_open2(codec.get(), decoder, nullptr);
        }
        if (result < 0) {
            return AnnouncementAudioError(AudioFileDecoder::errorText(result));
        }
        // A stream without a rate or channels has no usable layout, and the upper bound limits how
        // many planes decode() allocates.
        if (codec->sample_rate <= 0 || codec->ch_layout.nb_channels <= 0 ||
            codec->ch_layout.nb_channels > maxChannels) {
            return AnnouncementAudioError(QStringLiteral("Format"));
        }
        return {};
    }

    // Reads the codec, so it may be called only after open() has succeeded.
    PcmFormat pcmFormat() const { return PcmFormat::standard(codec->sample_rate, codec->ch_layout.nb_channels); }
};

} // namespace

QString AudioFileDecoder::errorText(int code)
{
    return FfmpegErrorText::german(code);
}

AudioResult<PcmFormat> AudioFileDecoder::probe(const QString& path)
{
    OpenFile file;
    if (const AudioStatus status = file.open(path); !status) {
        return status.error();
    }
    return file.pcmFormat();
}

AudioResult<PcmFormat> AudioFileDecoder::decode(const QString& path, const Sink& sink)
{
    OpenFile file;
    if (const AudioStatus status = file.open(path); !status) {
        return status.error();
    }
    const PcmFormat format = file.pcmFormat();
    const int channels = format.channels;

    std::unique_ptr<AVFrame, FrameFreer> frame(av_frame_alloc());
    std::unique_ptr<AVPacket, PacketFreer> packet(av_packet_alloc());
    if (!frame || !packet) {
        return AnnouncementAudioError(errorText(AVERROR(ENOMEM)));
    }
    // Built at the first frame that needs it and kept for later ones; a file that already decodes
    // to planar float never creates it.
    std::unique_ptr<SwrContext, ResamplerFreer> converter;
    int converterInputFormat = AV_SAMPLE_FMT_NONE;
    std::vector<std::vector<float>> planes(static_cast<std::size_t>(channels));
    std::vector<float*> planePointers(static_cast<std::size_t>(channels));

    auto deliver = [&]() -> AudioStatus {
        const int frames = frame->nb_samples;
        if (frames <= 0) {
            return {};
        }
        // The planes and the returned format are fixed at the start, so a stream that changes its
        // rate or channel count midway ends with an error.
        if (frame->ch_layout.nb_channels != channels || frame->sample_rate != format.sampleRate) {
            return AnnouncementAudioError(QStringLiteral("Format"));
        }
        // The frame's own memory goes to the sink without a copy, so the pointers hold only during
        // the call: drain() releases the frame right afterwards. extended_data lists all channels,
        // whereas data has room for eight.
        if (frame->format == AV_SAMPLE_FMT_FLTP) {
            sink(reinterpret_cast<const float* const*>(frame->extended_data), channels, frames);
            return {};
        }
        if (!converter || converterInputFormat != frame->format) {
            SwrContext* raw = nullptr;
            int result =
                swr_alloc_set_opts2(&raw, &frame->ch_layout, AV_SAMPLE_FMT_FLTP, frame->sample_rate, &frame->ch_layout,
                                    static_cast<AVSampleFormat>(frame->format), frame->sample_rate, 0, nullptr);
            converter.reset(raw);
            if (result >= 0) {
                result = swr_init(converter.get());
            }
            if (result < 0) {
                return AnnouncementAudioError(errorText(result));
            }
            converterInputFormat = frame->format;
        }
        // Resizing may move a plane's memory, so the pointers are taken afresh for each frame.
        for (int c = 0; c < channels; ++c) {
            planes[static_cast<std::size_t>(c)].resize(static_cast<std::size_t>(frames));
            planePointers[static_cast<std::size_t>(c)] = planes[static_cast<std::size_t>(c)].data();
        }
        // Input and output rates are equal, so room for as many frames as came in is enough.
        const int converted = swr_convert(converter.get(), reinterpret_cast<uint8_t**>(planePointers.data()), frames,
                                          const_cast<const uint8_t**>(frame->extended_data), frames);
        if (converted < 0) {
            return AnnouncementAudioError(errorText(converted));
        }
        sink(planePointers.data(), channels, converted);
        return {};
    };

    // Empties the decoder. EAGAIN means it wants another packet and EOF that it is fully flushed;
    // both count as success, since one packet may yield no frame or several.
    auto drain = [&]() -> AudioStatus {
        for (;;) {
            const int result = avcodec_receive_frame(file.codec.get(), frame.get());
            if (result == AVERROR(EAGAIN) || result == AVERROR_EOF) {
                return {};
            }
            if (result < 0) {
                return AnnouncementAudioError(errorText(result));
            }
            const AudioStatus status = deliver();
            av_frame_unref(frame.get());
            if (!status) {
                return status;
            }
        }
    };

    for (;;) {
        const int result = av_read_frame(file.format.get(), packet.get());
        if (result == AVERROR_EOF) {
            break;
        }
        if (result < 0) {
            return AnnouncementAudioError(errorText(result));
        }
        if (packet->stream_index == file.stream) {
            // drain() took out the finished frames after the previous packet, so the decoder has
            // room for this one.
            const int sent = avcodec_send_packet(file.codec.get(), packet.get());
            av_packet_unref(packet.get());
            // A damaged packet is skipped, as players do.
            if (sent < 0 && sent != AVERROR_INVALIDDATA) {
                return AnnouncementAudioError(errorText(sent));
            }
            if (const AudioStatus status = drain(); !status) {
                return status.error();
            }
        } else {
            av_packet_unref(packet.get());
        }
    }
    // A null packet tells the decoder that the input is over, which releases frames it still holds
    // back; the last drain() then runs to EOF.
    avcodec_send_packet(file.codec.get(), nullptr);
    if (const AudioStatus status = drain(); !status) {
        return status.error();
    }
    return format;
}
