#pragma once

#include "Media/VideoPlayer.h"

#include <QList>
#include <QUrl>

// A player the test drives by hand: it records what the view asks of it
// and reports whatever counters and codec the test sets.
class FakeVideoPlayer : public VideoPlayer {
    Q_OBJECT

public:
    struct Log {
        QList<QUrl> played;
        int stops = 0;
        QList<int> volumes;
        QList<bool> mutes;
        QSize targetSize;
    };

    explicit FakeVideoPlayer(Log* log)
        : m_log(log)
    {
    }

    void play(const QUrl& url, const MediaOptions&) override
    {
        m_log->played << url;
        m_state = VideoPlayerState::playing;
    }
    void stop() override
    {
        ++m_log->stops;
        m_state = VideoPlayerState::stopped;
        statistics_ = {};
        frame = VideoPicture();
    }
    void setAudioMuted(bool muted) override { m_log->mutes << muted; }
    void setVolume(int percent) override { m_log->volumes << percent; }

    VideoPlayerState state() const override { return m_state; }
    bool hasVideoOutput() const override { return videoOutput; }
    VideoStatistics statistics() const override { return statistics_; }
    VideoTrackInfo videoTrack() const override { return track; }
    VideoPicture currentFrame() const override { return frame; }
    void setTargetSize(QSize pixels) override { m_log->targetSize = pixels; }
    void notePictureDisplayed() override { ++statistics_.displayedPictures; }

    // Hands the view a picture, as the real player does when one arrives.
    void deliverFrame(QImage picture) { deliverFrame(VideoPicture(std::move(picture))); }
    void deliverFrame(VideoPicture picture)
    {
        frame = std::move(picture);
        ++statistics_.decodedVideo;
        emit frameAvailable();
    }

    VideoStatistics statistics_;
    VideoTrackInfo track;
    bool videoOutput = false;
    VideoPicture frame;

private:
    Log* m_log;
    VideoPlayerState m_state = VideoPlayerState::stopped;
};
