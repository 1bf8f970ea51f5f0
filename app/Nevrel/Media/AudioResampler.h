#pragma once

#include <QAudioFormat>
#include <QByteArray>

struct AVFrame;
struct SwrContext;

// Converts decoded sound to the interleaved format of the audio output.
// Used by one decode thread.
class AudioResampler {
public:
    explicit AudioResampler(const QAudioFormat& output);
    ~AudioResampler();
    AudioResampler(const AudioResampler&) = delete;
    AudioResampler& operator=(const AudioResampler&) = delete;

    // The frame's samples in the output format; empty when they can't be
    // converted (an output format this class can't write, a broken frame).
    QByteArray convert(const AVFrame& frame);

private:
    bool configure(const AVFrame& frame);

    QAudioFormat m_output;
    SwrContext* m_context = nullptr;
    int m_inputRate = 0;
    int m_inputFormat = -1;
    int m_inputChannels = 0;
};
