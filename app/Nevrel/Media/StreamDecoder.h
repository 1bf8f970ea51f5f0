#pragma once

#include "Media/VideoPicture.h"
#include "Media/VideoPlayer.h"

#include <QAudioFormat>
#include <QSize>
#include <QUrl>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

class AudioRingBuffer;
class DecodeThreads;

// One live stream, opened, read and decoded on a thread of its own, which
// a DecodeThreads owns.
//
// The newest picture waits in a single slot: a picture that arrives before
// the previous one was taken replaces it, so nothing queues up behind a busy
// screen. `abort()` ends the stream from any thread without waiting; the
// thread notices at its next step, including inside a network wait, and
// winds down on its own.
class StreamDecoder : public std::enable_shared_from_this<StreamDecoder> {
public:
    // Called on the decode thread, never after `abort()` has returned.
    struct Events {
        std::function<void(VideoPlayerState)> stateChanged;
        std::function<void(VideoTrackInfo)> videoTrackFound;
        std::function<void()> audioTrackFound;
        // A new picture waits; not repeated until `takeFrame()` was called.
        std::function<void()> frameAvailable;
    };

    // Where decoded sound goes; without a buffer sound is not decoded.
    struct AudioOutput {
        std::shared_ptr<AudioRingBuffer> buffer;
        QAudioFormat format;
    };

    // Longest wait for the server on a socket before the stream counts as
    // broken.
    static constexpr std::chrono::seconds socketTimeout{10};

    static std::shared_ptr<StreamDecoder> create(const QUrl& url, const MediaOptions& options, AudioOutput audio,
                                                 Events events);
    // Starts the stream on a thread of `threads`, once; false when refused
    // (the application is ending) or already started.
    bool start(DecodeThreads& threads);
    ~StreamDecoder();
    StreamDecoder(const StreamDecoder&) = delete;
    StreamDecoder& operator=(const StreamDecoder&) = delete;

    void abort();
    bool isAborted() const { return m_aborted.load(); }

    VideoPicture takeFrame();
    std::int64_t decodedVideo() const { return m_decodedVideo.load(); }
    void setTargetSize(QSize pixels);
    void setAudioMuted(bool muted) { m_audioMuted.store(muted); }

private:
    friend class DecodeThreads;

    StreamDecoder(const QUrl& url, const MediaOptions& options, AudioOutput audio, Events events);

    void run();
    void publish(const VideoPicture& picture);
    void emitState(VideoPlayerState state);
    void emitVideoTrack(VideoTrackInfo info);
    void emitAudioTrack();
    QSize targetSize() const;

    static int interruptCallback(void* opaque);

    const QUrl m_url;
    const MediaOptions m_options;
    const AudioOutput m_audio;

    std::atomic<bool> m_started{false};
    std::atomic<bool> m_aborted{false};
    // Guards m_events, and is held while one of them runs, so none runs
    // after the player let go of them.
    std::mutex m_eventsMutex;
    Events m_events;

    std::mutex m_frameMutex; // guards m_latest
    VideoPicture m_latest;
    std::atomic<bool> m_notifyPending{false};
    std::atomic<std::int64_t> m_decodedVideo{0};
    std::atomic<int> m_targetWidth{0};
    std::atomic<int> m_targetHeight{0};
    std::atomic<bool> m_audioMuted{false};
};
