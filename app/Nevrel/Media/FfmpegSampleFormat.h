#pragma once

#include <QAudioFormat>

extern "C" {
#include <libavutil/samplefmt.h>
}

// Qt's sample formats as FFmpeg names them (interleaved).
class FfmpegSampleFormat {
public:
    // AV_SAMPLE_FMT_NONE for a format FFmpeg has no name for.
    static AVSampleFormat of(QAudioFormat::SampleFormat format);
};
