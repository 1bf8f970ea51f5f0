#pragma once

#include <QString>

// Stream link helpers.
class StreamURL {
public:
    // The console's RTSPS link as a plain RTSP link for the video player:
    // "rtsps://" becomes "rtsp://", port 7441 becomes 7447, and the
    // enableSrtp query item is dropped.
    static QString normalizedRTSP(const QString& link);
};
