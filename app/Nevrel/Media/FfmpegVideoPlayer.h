#pragma once

#include "Media/StreamDecoder.h"
#include "Media/VideoPlayer.h"

#include <QAudioDevice>
#include <QPointer>

#include <cstdint>
#include <memory>

class AudioRingBuffer;
class DecodeThreads;
class QAudioSink;

// The player of the live video: FFmpeg reads and decodes the stream on a
// thread of its own (see StreamDecoder), the newest picture comes back to
// this object on the main thread, and the stream's sound, when it has any
// and an audio output exists, plays through Qt Multimedia.
class FfmpegVideoPlayer : public VideoPlayer {
    Q_OBJECT

public:
    // Sound the output may hold before the oldest is dropped.
    static constexpr int audioBufferMilliseconds = 250;

    // Streams are decoded on threads of `threads`, which outlives the player.
    explicit FfmpegVideoPlayer(DecodeThreads& threads, QObject* parent = nullptr);
    ~FfmpegVideoPlayer() override;

    void play(const QUrl& url, const MediaOptions& options) override;
    void stop() override;

    void setAudioMuted(bool muted) override;
    void setVolume(int percent) override;

    VideoPlayerState state() const override { return m_state; }
    bool hasVideoOutput() const override;
    VideoStatistics statistics() const override;
    VideoTrackInfo videoTrack() const override { return m_videoTrack; }

    VideoPicture currentFrame() const override { return m_frame; }
    void setTargetSize(QSize pixels) override;
    void notePictureDisplayed() override { ++m_displayedPictures; }

private:
    void setState(VideoPlayerState state);
    void takeFrame(std::uint64_t session);
    void startAudioIfWanted();
    void stopAudio();
    void applyAudioVolume();

    DecodeThreads& m_threads;
    std::shared_ptr<StreamDecoder> m_decoder;
    std::uint64_t m_session = 0;
    VideoPlayerState m_state = VideoPlayerState::stopped;
    VideoTrackInfo m_videoTrack;
    VideoPicture m_frame;
    std::int64_t m_displayedPictures = 0;
    QSize m_targetSize;

    bool m_muted = false;
    int m_volume = 100;
    QAudioDevice m_audioDevice;
    std::shared_ptr<AudioRingBuffer> m_audioBuffer;
    bool m_hasAudioTrack = false;
    QAudioFormat m_audioFormat;
    QPointer<QAudioSink> m_audioSink;
};
