/*
 * Converts decoded FFmpeg frames to the playback format with a cached libswresample context. Each
 * call compares the frame's rate, sample format and channel count with those the context was built
 * for and rebuilds it when one differs. The context carries filter state between calls, so frames
 * must come in playing order.
 */
#include "Media/AudioResampler.h"

#include "Media/FfmpegSampleFormat.h"

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/frame.h>
#include <libavutil/samplefmt.h>
#include <libswresample/swresample.h>
}

AudioResampler::AudioResampler(const QAudioFormat& output)
    : m_output(output)
{
}

AudioResampler::~AudioResampler()
{
    swr_free(&m_context);
}

bool AudioResampler::configure(const AVFrame& frame)
{
    if (m_context && frame.sample_rate == m_inputRate && frame.format == m_inputFormat &&
        frame.ch_layout.nb_channels == m_inputChannels)
        return true;
    // Freeing also nulls the pointer, so whichever way setup fails, the next frame starts it
    // afresh.
    swr_free(&m_context);

    const AVSampleFormat outputFormat = FfmpegSampleFormat::of(m_output.sampleFormat());
    if (outputFormat == AV_SAMPLE_FMT_NONE || m_output.sampleRate() <= 0 || m_output.channelCount() <= 0 ||
        frame.sample_rate <= 0 || frame.ch_layout.nb_channels <= 0)
        return false;

    AVChannelLayout outputLayout;
    av_channel_layout_default(&outputLayout, m_output.channelCount());
    AVChannelLayout inputLayout;
    // An unspecified order gives only a channel count, so the usual layout for that count is used.
    if (frame.ch_layout.order == AV_CHANNEL_ORDER_UNSPEC)
        av_channel_layout_default(&inputLayout, frame.ch_layout.nb_channels);
    else
        av_channel_layout_copy(&inputLayout, &frame.ch_layout);

    const int result = swr_alloc_set_opts2(&m_context, &outputLayout, outputFormat, m_output.sampleRate(), &inputLayout,
                                           static_cast<AVSampleFormat>(frame.format), frame.sample_rate, 0, nullptr);
    // The context keeps its own copies of the layouts, so both can be released whether or not the
    // setup worked.
    av_channel_layout_uninit(&inputLayout);
    av_channel_layout_uninit(&outputLayout);
    if (result < 0 || swr_init(m_context) < 0) {
        swr_free(&m_context);
        return false;
    }
    m_inputRate = frame.sample_rate;
    m_inputFormat = frame.format;
    m_inputChannels = frame.ch_layout.nb_channels;
    return true;
}

QByteArray AudioResampler::convert(const AVFrame& frame)
{
    if (frame.nb_samples <= 0 || !configure(frame))
        return {};
    // An upper bound that includes samples still held in the context from earlier frames.
    const int capacity = swr_get_out_samples(m_context, frame.nb_samples);
    if (capacity <= 0)
        return {};
    const int bytesPerFrame = m_output.bytesPerFrame();
    QByteArray output(qsizetype(capacity) * bytesPerFrame, Qt::Uninitialized);
    uint8_t* destination[1] = {reinterpret_cast<uint8_t*>(output.data())};
    // Planar input has one pointer per channel, and extended_data covers them all even when there
    // are more than the frame's data array can hold.
    const int samples = swr_convert(m_context, destination, capacity, const_cast<const uint8_t**>(frame.extended_data),
                                    frame.nb_samples);
    if (samples <= 0)
        return {};
    // The buffer was sized for the bound, so it is cut to the samples written: 1000 samples at 4
    // bytes per frame leave 4000 bytes.
    output.truncate(qsizetype(samples) * bytesPerFrame);
    return output;
}
