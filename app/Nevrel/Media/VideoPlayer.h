#pragma once

#include "Media/VideoPicture.h"

#include <QObject>
#include <QSize>
#include <QString>
#include <QUrl>

#include <cstdint>

// Where a player is in the life of its current stream.
enum class VideoPlayerState { stopped, opening, playing, ended, error };

// Counters of the current stream: pictures the decoder produced, and
// pictures that reached the screen.
struct VideoStatistics {
    std::int64_t decodedVideo = 0;
    std::int64_t displayedPictures = 0;
};

// The stream's video codec as a four-character code, lowest byte first
// (the code of AV1 is "av01").
constexpr std::uint32_t fourCC(char a, char b, char c, char d)
{
    return static_cast<std::uint32_t>(static_cast<unsigned char>(a)) |
           static_cast<std::uint32_t>(static_cast<unsigned char>(b)) << 8 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(c)) << 16 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(d)) << 24;
}

struct VideoTrackInfo {
    std::uint32_t codec = 0; // 0 while unknown
    bool decodable = false; // a decoder for it is available and open
};

// How a stream is opened. The defaults are what every live stream uses:
// a 300 ms network buffer, RTSP interleaved over TCP, software decoding.
struct MediaOptions {
    int networkCachingMilliseconds = 300;
    bool rtspOverTCP = true;
    bool softwareDecoding = true;
};

// A player of one live stream at a time. It decodes off the calling thread
// and never blocks it; the owner paints `currentFrame()` whenever
// `frameAvailable()` is emitted and reports each picture it painted with
// `notePictureDisplayed()`. Lives on the main thread.
class VideoPlayer : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;
    ~VideoPlayer() override;

    // Starts the stream, ending any earlier one. Only rtsp and rtsps
    // addresses are opened; anything else goes straight to the error state.
    virtual void play(const QUrl& url, const MediaOptions& options) = 0;
    // Ends the stream and drops its picture; returns at once.
    virtual void stop() = 0;

    virtual void setAudioMuted(bool muted) = 0;
    // 0...100.
    virtual void setVolume(int percent) = 0;

    virtual VideoPlayerState state() const = 0;
    virtual bool hasVideoOutput() const = 0;
    virtual VideoStatistics statistics() const = 0;
    virtual VideoTrackInfo videoTrack() const = 0;

    // The newest picture, already scaled for the size given by
    // `setTargetSize()`; null before the first one.
    virtual VideoPicture currentFrame() const = 0;
    // The size in device pixels the picture is drawn at (empty: full size).
    virtual void setTargetSize(QSize pixels) = 0;
    virtual void notePictureDisplayed() = 0;

    static QString stateName(VideoPlayerState state);

signals:
    void stateChanged(VideoPlayerState state);
    void frameAvailable();
};
