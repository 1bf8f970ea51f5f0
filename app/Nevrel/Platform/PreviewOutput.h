#pragma once

#include "Models/PcmBuffer.h"

#include <QString>

#include <functional>

// The audio output the preview player plays through: one connection in one
// format, started on demand and paused when idle, playing one scheduled
// buffer at a time.
class PreviewOutput {
public:
    virtual ~PreviewOutput() = default;

    // (Re)connects the output for buffers of this format.
    virtual bool connect(const PcmFormat& format, QString* error) = 0;
    virtual bool isRunning() const = 0;
    // Starts (or resumes) the output.
    virtual bool start(QString* error) = 0;
    virtual void pause() = 0;
    // Plays the buffer; `playedBack` runs on the main thread once it has
    // been heard to the end (not when merely consumed).
    virtual void schedule(const PcmBuffer& buffer, std::function<void()> playedBack) = 0;
    // Drops what is scheduled; its completion may still run.
    virtual void stopPlayback() = 0;
};
