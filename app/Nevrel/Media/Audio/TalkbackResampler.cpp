/*
 * Turns Qt audio buffers into 16-bit mono samples through a cached libswresample converter. Each
 * conversion first makes sure that the converter matches the buffer's format, then runs the
 * samples through it and applies the gain to the result. Because the converter holds filter state,
 * buffers of one stream have to arrive in playing order.
 */
#include "Media/Audio/TalkbackResampler.h"

#include "Media/FfmpegErrorText.h"
#include "Media/FfmpegSampleFormat.h"

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/error.h>
#include <libavutil/samplefmt.h>
#include <libswresample/swresample.h>
}

#include <algorithm>
#include <cmath>

TalkbackResampler::TalkbackResampler(int sampleRate, float gain)
    : m_sampleRate(sampleRate)
    , m_gain(std::max(0.0f, gain))
{
}

TalkbackResampler::~TalkbackResampler()
{
    swr_free(&m_converter);
}

qint64 TalkbackResampler::outputCapacity(int outputRate, int inputRate, qint64 frames)
{
    // An upper estimate: the frames scaled by the rate ratio plus 1024 spare samples. From 48000
    // to 24000 Hz, 960 frames give 480 + 1024 = 1504. An input rate below 1 counts as 1, which
    // avoids dividing by zero.
    return qint64(double(outputRate) / double(std::max(inputRate, 1)) * double(frames)) + 1024;
}

bool TalkbackResampler::configure(const QAudioFormat& format)
{
    // Keeping the converter for an unchanged format preserves its filter state; a new one for each
    // buffer would break the seamless join.
    if (m_converter && m_inputFormat == format)
        return true;
    swr_free(&m_converter);
    // Cleared along with the converter, so after a failure below no format is reported and the
    // next call tries again.
    m_inputFormat.reset();

    const AVSampleFormat inputFormat = FfmpegSampleFormat::of(format.sampleFormat());
    const int channels = format.channelCount();
    if (inputFormat == AV_SAMPLE_FMT_NONE || format.sampleRate() <= 0 || channels <= 0 || m_sampleRate <= 0)
        return false;

    AVChannelLayout inputLayout;
    av_channel_layout_default(&inputLayout, channels);
    AVChannelLayout outputLayout = AV_CHANNEL_LAYOUT_MONO;
    int result = swr_alloc_set_opts2(&m_converter, &outputLayout, AV_SAMPLE_FMT_S16, m_sampleRate, &inputLayout,
                                     inputFormat, format.sampleRate(), 0, nullptr);
    av_channel_layout_uninit(&inputLayout);
    if (result >= 0 && channels > 1) {
        // Every input channel goes into the one output channel alike.
        const std::vector<double> matrix(size_t(channels), 1.0 / channels);
        // Each weight is 1/channels, so stereo is mixed at 0.5 + 0.5 and full-scale input can't
        // exceed full scale. The matrix must be set before swr_init.
        result = swr_set_matrix(m_converter, matrix.data(), channels);
    }
    if (result < 0 || swr_init(m_converter) < 0) {
        swr_free(&m_converter);
        return false;
    }
    m_inputFormat = format;
    ++m_convertersMade;
    return true;
}

TalkbackResult<std::vector<qint16>> TalkbackResampler::convert(const QAudioBuffer& buffer)
{
    const qint64 frames = buffer.frameCount();
    if (frames <= 0)
        return std::vector<qint16>();
    const QAudioFormat format = buffer.format();
    if (!configure(format)) {
        return TalkbackError::audioFile(QStringLiteral("Format %1 Hz, %2 Kanäle")
                                            .arg(QString::number(double(format.sampleRate()), 'f', 1))
                                            .arg(format.channelCount()));
    }

    // The converter's own figure also counts samples it still holds from earlier buffers. The
    // larger value wins, so a negative error code from it has no effect.
    const qint64 capacity = std::max<qint64>(outputCapacity(m_sampleRate, format.sampleRate(), frames),
                                             swr_get_out_samples(m_converter, int(frames)));
    std::vector<qint16> samples(static_cast<size_t>(capacity));
    uint8_t* output[1] = {reinterpret_cast<uint8_t*>(samples.data())};
    const uint8_t* input[1] = {buffer.constData<uint8_t>()};
    const int converted = swr_convert(m_converter, output, int(capacity), input, int(frames));
    if (converted < 0) {
        return TalkbackError::audioFile(FfmpegErrorText::german(converted));
    }
    // The filter may hold samples back, so the count written is often below the capacity; the
    // unused tail is cut off.
    samples.resize(size_t(converted));

    if (m_gain != 1.0f) {
        for (qint16& sample : samples) {
            const float scaled = std::round(float(sample) * m_gain);
            // Clamping comes before the cast because a float outside the range of qint16 has no
            // defined conversion. A sample of 20000 with gain 2 becomes 40000 and is stored as
            // 32767.
            sample = qint16(std::clamp(scaled, -32768.0f, 32767.0f));
        }
    }
    return samples;
}

std::vector<qint16> TalkbackResampler::silence(double seconds) const
{
    const qint64 count = qint64(double(m_sampleRate) * seconds);
    return std::vector<qint16>(size_t(std::max<qint64>(count, 0)), 0);
}
