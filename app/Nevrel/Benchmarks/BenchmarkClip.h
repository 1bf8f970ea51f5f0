#pragma once

#include <QString>

// The clips the benchmarks stream from the loopback RTSP source, made once
// with ffmpeg and kept in the benchmarks' build folder between runs.
class BenchmarkClip {
public:
    // 120 s of 720p30 H.264 test pictures at 2 Mbit/s, a key frame every
    // second and no B-frames; empty when ffmpeg could not make it.
    static QString ensure720p();
};
