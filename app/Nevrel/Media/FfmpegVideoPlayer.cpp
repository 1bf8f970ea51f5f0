#include "Media/FfmpegVideoPlayer.h"

#include "Media/AudioRingBuffer.h"
#include "Media/StreamAddress.h"

#include <QAudioSink>
#include <QMediaDevices>
#include <QMetaObject>

#include <algorithm>

FfmpegVideoPlayer::FfmpegVideoPlayer(DecodeThreads& threads, QObject* parent)
    : VideoPlayer(parent)
    , m_threads(threads)
{
}

FfmpegVideoPlayer::~FfmpegVideoPlayer()
{
    if (m_decoder)
        m_decoder->abort();
    stopAudio();
}

void FfmpegVideoPlayer::play(const QUrl& url, const MediaOptions& options)
{
    stop();
    const std::uint64_t session = ++m_session;
    if (!StreamAddress::isPlayable(url)) {
        setState(VideoPlayerState::error);
        return;
    }

    StreamDecoder::AudioOutput audio;
    m_audioDevice = QMediaDevices::defaultAudioOutput();
    if (!m_audioDevice.isNull()) {
        m_audioFormat = m_audioDevice.preferredFormat();
        const qint64 capacity =
            qint64(m_audioFormat.bytesPerFrame()) * m_audioFormat.sampleRate() * audioBufferMilliseconds / 1000;
        if (capacity > 0) {
            // The decode thread may hold the last reference; the buffer is a
            // QObject of this thread, so it goes through the event loop.
            m_audioBuffer = std::shared_ptr<AudioRingBuffer>(new AudioRingBuffer(capacity),
                                                             [](AudioRingBuffer* buffer) { buffer->deleteLater(); });
            audio = {m_audioBuffer, m_audioFormat};
        }
    }

    // The decoder's events arrive on its thread. `this` stays valid for
    // them: the decoder is aborted before this player goes, and an aborted
    // decoder delivers nothing.
    StreamDecoder::Events events;
    events.stateChanged = [this, session](VideoPlayerState state) {
        QMetaObject::invokeMethod(
            this,
            [this, session, state] {
                if (session == m_session)
                    setState(state);
            },
            Qt::QueuedConnection);
    };
    events.videoTrackFound = [this, session](VideoTrackInfo info) {
        QMetaObject::invokeMethod(
            this,
            [this, session, info] {
                if (session == m_session)
                    m_videoTrack = info;
            },
            Qt::QueuedConnection);
    };
    events.audioTrackFound = [this, session] {
        QMetaObject::invokeMethod(
            this,
            [this, session] {
                if (session != m_session)
                    return;
                m_hasAudioTrack = true;
                startAudioIfWanted();
            },
            Qt::QueuedConnection);
    };
    events.frameAvailable = [this, session] {
        QMetaObject::invokeMethod(
            this, [this, session] { takeFrame(session); }, Qt::QueuedConnection);
    };

    m_decoder = StreamDecoder::create(url, options, audio, std::move(events));
    m_decoder->setTargetSize(m_targetSize);
    m_decoder->setAudioMuted(m_muted);
    if (!m_decoder->start(m_threads)) {
        // The application is ending: no new stream.
        m_decoder.reset();
        setState(VideoPlayerState::error);
    }
}

void FfmpegVideoPlayer::stop()
{
    ++m_session;
    if (m_decoder) {
        m_decoder->abort();
        m_decoder.reset();
    }
    stopAudio();
    m_audioBuffer.reset();
    m_hasAudioTrack = false;
    m_frame = VideoPicture();
    m_videoTrack = {};
    m_displayedPictures = 0;
    setState(VideoPlayerState::stopped);
}

void FfmpegVideoPlayer::setAudioMuted(bool muted)
{
    m_muted = muted;
    if (m_decoder)
        m_decoder->setAudioMuted(muted);
    if (muted && m_audioBuffer)
        m_audioBuffer->clear();
    applyAudioVolume();
    startAudioIfWanted();
}

void FfmpegVideoPlayer::setVolume(int percent)
{
    m_volume = std::clamp(percent, 0, 100);
    applyAudioVolume();
}

bool FfmpegVideoPlayer::hasVideoOutput() const
{
    return m_decoder && m_videoTrack.decodable;
}

VideoStatistics FfmpegVideoPlayer::statistics() const
{
    VideoStatistics statistics;
    statistics.decodedVideo = m_decoder ? m_decoder->decodedVideo() : 0;
    statistics.displayedPictures = m_displayedPictures;
    return statistics;
}

void FfmpegVideoPlayer::setTargetSize(QSize pixels)
{
    m_targetSize = pixels;
    if (m_decoder)
        m_decoder->setTargetSize(pixels);
}

void FfmpegVideoPlayer::setState(VideoPlayerState state)
{
    if (state == m_state)
        return;
    m_state = state;
    emit stateChanged(state);
}

void FfmpegVideoPlayer::takeFrame(std::uint64_t session)
{
    if (session != m_session || !m_decoder)
        return;
    VideoPicture frame = m_decoder->takeFrame();
    if (frame.isNull())
        return;
    m_frame = std::move(frame);
    emit frameAvailable();
}

void FfmpegVideoPlayer::startAudioIfWanted()
{
    // The output opens with the first unmuted sound, not before.
    if (!m_hasAudioTrack || m_muted || !m_audioBuffer || m_audioSink)
        return;
    m_audioSink = new QAudioSink(m_audioDevice, m_audioFormat, this);
    applyAudioVolume();
    m_audioSink->start(m_audioBuffer.get());
}

void FfmpegVideoPlayer::stopAudio()
{
    if (!m_audioSink)
        return;
    m_audioSink->stop();
    delete m_audioSink.data();
}

void FfmpegVideoPlayer::applyAudioVolume()
{
    if (m_audioSink)
        m_audioSink->setVolume(m_muted ? 0.0 : m_volume / 100.0);
}
