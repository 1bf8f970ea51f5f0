#include "Media/Audio/AnnouncementAudio.h"

#include "Media/Audio/AudioFileDecoder.h"
#include "Media/Audio/Loudness.h"
#include "Media/Audio/WavFileWriter.h"

#include <cstring>
#include <limits>

namespace {

// One buffer holds at most this many frames (a frame count of 32 bits);
// the library's files are far shorter.
constexpr qint64 maxFrames = std::numeric_limits<quint32>::max();

float sampleAt(const PcmBuffer& buffer, int channel, qint64 frame)
{
    const PcmFormat& format = buffer.format();
    const int plane = format.interleaved ? 0 : channel;
    const qint64 index = format.interleaved ? frame * format.channels + channel : frame;
    const char* at = buffer.plane(plane).constData() + index * format.bytesPerSample();
    if (format.sampleFormat == PcmFormat::SampleFormat::int16) {
        qint16 value;
        std::memcpy(&value, at, sizeof value);
        return static_cast<float>(value) / 32768.0f;
    }
    float value;
    std::memcpy(&value, at, sizeof value);
    return value;
}

} // namespace

AudioResult<PcmBuffer> AnnouncementAudio::load(const QString& path)
{
    std::vector<std::vector<float>> channels;
    bool tooLong = false;
    const auto format = AudioFileDecoder::decode(path, [&](const float* const* planes, int count, int frames) {
        if (channels.empty()) {
            channels.resize(static_cast<std::size_t>(count));
        }
        if (tooLong || static_cast<qint64>(channels[0].size()) + frames > maxFrames) {
            tooLong = true;
            return;
        }
        for (int c = 0; c < count; ++c) {
            channels[static_cast<std::size_t>(c)].insert(channels[static_cast<std::size_t>(c)].end(), planes[c],
                                                         planes[c] + frames);
        }
    });
    if (!format) {
        return format.error();
    }
    if (tooLong) {
        return AnnouncementAudioError(QStringLiteral("Format"));
    }
    const qint64 frames = channels.empty() ? 0 : static_cast<qint64>(channels[0].size());
    if (frames == 0) {
        return AnnouncementAudioError(QStringLiteral("leer"));
    }
    PcmBuffer buffer(*format, frames);
    for (int c = 0; c < format->channels; ++c) {
        std::memcpy(buffer.floatChannel(c), channels[static_cast<std::size_t>(c)].data(),
                    static_cast<std::size_t>(frames) * sizeof(float));
    }
    return buffer;
}

AudioResult<double> AnnouncementAudio::duration(const QString& path)
{
    qint64 frames = 0;
    const auto format = AudioFileDecoder::decode(path, [&](const float* const*, int, int count) { frames += count; });
    if (!format) {
        return format.error();
    }
    return static_cast<double>(frames) / format->sampleRate;
}

AudioResult<PcmBuffer> AnnouncementAudio::standardized(const PcmBuffer& buffer)
{
    const PcmFormat& format = buffer.format();
    if (format.isStandard()) {
        return buffer;
    }
    if (format.channels < 1 || !(format.sampleRate > 0)) {
        return AnnouncementAudioError(QStringLiteral("Format"));
    }
    PcmBuffer output(PcmFormat::standard(format.sampleRate, format.channels), buffer.frameLength());
    for (int c = 0; c < format.channels; ++c) {
        float* target = output.floatChannel(c);
        for (qint64 frame = 0; frame < buffer.frameLength(); ++frame) {
            target[frame] = sampleAt(buffer, c, frame);
        }
    }
    return output;
}

AudioResult<std::vector<float>> AnnouncementAudio::monoSamples(const PcmBuffer& buffer)
{
    const auto standard = standardized(buffer);
    if (!standard) {
        return standard.error();
    }
    const int channels = standard->format().channels;
    const qint64 frames = standard->frameLength();
    if (channels < 1 || frames < 1 || !standard->floatChannel(0)) {
        return std::vector<float>{};
    }
    if (channels == 1) {
        const float* samples = standard->floatChannel(0);
        return std::vector<float>(samples, samples + frames);
    }
    std::vector<float> mono(static_cast<std::size_t>(frames), 0.0f);
    const float scale = 1.0f / static_cast<float>(channels);
    for (int c = 0; c < channels; ++c) {
        const float* samples = standard->floatChannel(c);
        for (qint64 i = 0; i < frames; ++i) {
            mono[static_cast<std::size_t>(i)] += samples[i];
        }
    }
    for (float& sample : mono) {
        sample *= scale;
    }
    return mono;
}

AudioResult<float> AnnouncementAudio::loudnessGain(const PcmBuffer& buffer)
{
    const auto mono = monoSamples(buffer);
    if (!mono) {
        return mono.error();
    }
    return Loudness::normalizationGain(*mono, buffer.format().sampleRate);
}

AudioStatus AnnouncementAudio::write(const PcmBuffer& buffer, const QString& path)
{
    return WavFileWriter::write(buffer, path);
}
