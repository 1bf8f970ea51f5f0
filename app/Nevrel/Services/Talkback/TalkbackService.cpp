#include "Services/Talkback/TalkbackService.h"

#include "Media/Audio/AnnouncementAudio.h"
#include "Media/Audio/PcmAudioBuffer.h"
#include "Media/Audio/TalkbackCodec.h"
#include "Media/Audio/TalkbackError.h"
#include "Services/Sound/MicrophoneCapture.h"
#include "Services/Talkback/TalkbackLog.h"
#include "Services/Talkback/TalkbackStreamer.h"
#include "Services/Tunnel/Router/ConnectionRouter.h"

#include <QFutureWatcher>
#include <QMetaObject>
#include <QPointer>
#include <QPromise>

#include <utility>

struct TalkbackService::LoadedAnnouncement {
    QAudioBuffer buffer;
    double seconds = 0;
    std::optional<float> measured;
    QString error;
};

namespace {

QString number(qint64 value)
{
    return QString::number(value);
}

} // namespace

TalkbackService::TalkbackService(TalkbackSources sources, ConnectionRouter& router, MicrophoneCapture& microphone,
                                 TalkbackStreamer::ConnectionFactory connections, QObject* parent)
    : QObject(parent)
    , m_sources(std::move(sources))
    , m_router(router)
    , m_microphone(microphone)
    , m_connections(std::move(connections))
{
}

TalkbackService::~TalkbackService()
{
    m_run = {};
    m_microphone.stop();
    if (m_current)
        m_current->stop();
    m_current.reset();
    stopDraining();
}

void TalkbackService::setActivity(std::optional<TalkbackActivity> activity)
{
    if (activity == m_activity)
        return;
    m_activity = std::move(activity);
    emit activityChanged();
}

void TalkbackService::log(const QString& line) const
{
    if (m_sources.log)
        m_sources.log(line);
}

void TalkbackService::writeTalkbackLog(const QString& line)
{
    log(line);
}

// MARK: - Talk

void TalkbackService::toggleTalk(const QUuid& entryId)
{
    if (m_activity && m_activity->isTalk() && m_activity->entryId == entryId)
        stopTalking();
    else
        startTalking(entryId);
}

void TalkbackService::startTalking(const QUuid& entryId)
{
    if (m_activity && m_activity->isTalk())
        return;
    stopCurrent();
    const std::optional<WebhookMapping> mapping = m_sources.mappingForEntry(entryId);
    if (!mapping)
        return;
    const QUuid token = QUuid::createUuid();
    m_run = token;
    setActivity(TalkbackActivity{entryId, std::nullopt, TalkbackActivity::Phase::preparing});
    QMetaObject::invokeMethod(
        this, [this, mapping = *mapping, token] { runTalk(mapping, token); }, Qt::QueuedConnection);
}

void TalkbackService::runTalk(const WebhookMapping& mapping, const QUuid& token)
{
    if (!MicrophoneCapture::requestPermission()) {
        if (isCurrent(token))
            report(TalkbackError::microphoneDenied().errorDescription(), mapping.entryId);
        return;
    }
    if (!isCurrent(token))
        return;
    openSession(mapping, [this, mapping, token](SessionOutcome outcome) {
        if (!outcome.target) {
            if (isCurrent(token))
                report(outcome.error, mapping.entryId);
            return;
        }
        if (!isCurrent(token))
            return;
        continueTalk(mapping, token, *outcome.target);
    });
}

void TalkbackService::continueTalk(const WebhookMapping& mapping, const QUuid& token, const TalkbackTarget& target)
{
    const SoundSettings settings = m_sources.soundSettings();
    const float gain = static_cast<float>(settings.talkVolume * 1.5);
    QString error;
    Streamer streamer = makeStreamer(target, mapping.entryId, gain, true, &error);
    if (!streamer) {
        if (isCurrent(token))
            report(error, mapping.entryId);
        return;
    }
    streamer->start();
    m_current = streamer;

    const QUuid entryId = mapping.entryId;
    QPointer<TalkbackService> self(this);
    const bool started = m_microphone.start(
        m_sources.soundSettings().microphoneUID,
        // The audio thread hands each buffer straight to the streamer, which
        // copies it before it returns.
        [streamer](const QAudioBuffer& buffer) { streamer->append(buffer); },
        // The capture owns this callback and goes when the talk stops: the
        // change is handled from the event loop, on copies.
        [self, token, entryId] {
            if (TalkbackService* service = self.data()) {
                QMetaObject::invokeMethod(
                    service, [service, token, entryId] { service->microphoneConfigurationChanged(token, entryId); },
                    Qt::QueuedConnection);
            }
        });
    if (!started) {
        if (isCurrent(token))
            report(TalkbackError::microphoneUnavailable().errorDescription(), entryId);
        return;
    }
    if (m_activity) {
        TalkbackActivity live = *m_activity;
        live.phase = TalkbackActivity::Phase::live;
        setActivity(live);
    }
    log(QStringLiteral("Talkback: Mikrofon offen für ") + TalkbackLog::escaped(mapping.label));
}

void TalkbackService::microphoneConfigurationChanged(QUuid token, QUuid entryId)
{
    if (!isCurrent(token) || !m_activity || !m_activity->isTalk())
        return;
    log(QStringLiteral("Talkback: Mikrofon-Konfiguration geändert"));
    stopTalking();
    m_notice = TalkbackNotice{QUuid::createUuid(), entryId, QStringLiteral("Mikrofon nicht mehr verfügbar.")};
    emit noticeChanged();
}

void TalkbackService::stopTalking()
{
    if (!m_activity || !m_activity->isTalk())
        return;
    const bool wasLive = m_activity->phase == TalkbackActivity::Phase::live;
    m_run = {};
    setActivity(std::nullopt);
    if (!wasLive)
        return;
    m_microphone.stop();
    if (m_current) {
        Streamer streamer = std::move(m_current);
        m_current.reset();
        m_draining[streamer.get()] = streamer;
        streamer->finish();
    }
    log(QStringLiteral("Talkback: Mikrofon zu"));
}

bool TalkbackService::isActive(const QUuid& entryId) const
{
    return m_activity && m_activity->entryId == entryId;
}

void TalkbackService::popupClosed(const QUuid& entryId)
{
    if (m_activity && m_activity->entryId == entryId)
        stopCurrent();
}

bool TalkbackService::canTalk(const WebhookMapping& mapping) const
{
    if (!m_sources.isConsoleConfigured())
        return false;
    if (!mapping.protectCameraId || mapping.protectCameraId->isEmpty())
        return false;
    const QList<ProtectCamera> cameras = m_sources.cameras();
    for (const ProtectCamera& camera : cameras) {
        if (camera.id == *mapping.protectCameraId)
            return camera.hasSpeaker;
    }
    return false;
}

// MARK: - Shared steps

void TalkbackService::openSession(const WebhookMapping& mapping, std::function<void(SessionOutcome)> done)
{
    const QString cameraId = mapping.protectCameraId.value_or(QString());
    const QString label = TalkbackLog::escaped(mapping.label);
    const QString request = QStringLiteral("Talkback: Sitzung anfordern \u2013 ") + label + QStringLiteral(" (") +
                            TalkbackLog::escaped(cameraId) + QStringLiteral(")");
    const QString notConnected = TalkbackError::notConnected().errorDescription();
    if (cameraId.isEmpty() || !m_sources.requestSession) {
        done({std::nullopt, notConnected});
        return;
    }
    auto answer = [this, done](ProtectResult<TalkbackSession> result) {
        if (!result) {
            done({std::nullopt, result.error().errorDescription()});
            return;
        }
        const TalkbackSession& session = result.value();
        log(QStringLiteral("Talkback: Antwort ") + TalkbackLog::escaped(session.raw()));
        TalkbackResult<TalkbackTarget> made = TalkbackTarget::make(session);
        if (!made) {
            done({std::nullopt, made.error().errorDescription()});
            return;
        }
        const TalkbackTarget target = made.value();
        log(QStringLiteral("Talkback: Ziel ") + TalkbackLog::escaped(target.host) + QStringLiteral(":") +
            number(target.port) + QStringLiteral(", ") + TalkbackCodecs::rawValue(target.codec) + QStringLiteral(", ") +
            number(target.sampleRate) + QStringLiteral(" Hz, ") + number(session.bitsPerSample()) +
            QStringLiteral(" Bit"));
        if (m_router.route() == ProtectRoute::tunnel)
            stopDraining();
        m_router.talkbackTarget(target, this, [this, target, done](ConnectionRouter::TalkbackRouting routing) {
            if (const QString* refusal = std::get_if<QString>(&routing)) {
                done({std::nullopt, *refusal});
                return;
            }
            const std::optional<TalkbackTarget> routed = std::get<TalkbackTarget>(routing);
            if (*routed != target)
                log(QStringLiteral("Talkback: über den Tunnel (") + TalkbackLog::escaped(routed->host) +
                    QStringLiteral(":") + number(routed->port) + QStringLiteral(")"));
            done({routed, {}});
        });
    };
    // The answer always comes later, so the request's line is written
    // before the answer's even though it follows the call.
    if (!m_sources.requestSession(cameraId, this, std::move(answer))) {
        done({std::nullopt, notConnected});
        return;
    }
    log(request);
}

TalkbackService::Streamer TalkbackService::makeStreamer(const TalkbackTarget& target, const QUuid& entryId, float gain,
                                                        bool automaticGain, QString* error)
{
    // The event callback finds its streamer through this box without
    // keeping it alive; events reach the service on the main thread.
    auto box = std::make_shared<std::weak_ptr<TalkbackStreamer>>();
    QPointer<TalkbackService> self(this);
    TalkbackLogWriter logSink = m_sources.log;
    auto made = TalkbackStreamer::make(
        target, gain, automaticGain, readyTimeout,
        [logSink](const QString& line) {
            if (logSink)
                logSink(line);
        },
        [self, box, entryId](const TalkbackStreamEvent& event) {
            QMetaObject::invokeMethod(
                self.data(),
                [self, box, entryId, event] {
                    const Streamer streamer = box->lock();
                    if (self && streamer)
                        self->handle(event, streamer.get(), entryId);
                },
                Qt::QueuedConnection);
        },
        m_connections);
    if (!made) {
        *error = made.error().errorDescription();
        return nullptr;
    }
    Streamer streamer(std::move(made).value().release());
    *box = streamer;
    return streamer;
}

void TalkbackService::handle(const TalkbackStreamEvent& event, TalkbackStreamer* streamer, const QUuid& entryId)
{
    switch (event.kind) {
    case TalkbackStreamEvent::Kind::ready:
        return;
    case TalkbackStreamEvent::Kind::finished:
        m_draining.erase(streamer);
        if (m_current.get() == streamer) {
            m_current.reset();
            m_run = {};
            setActivity(std::nullopt);
        }
        return;
    case TalkbackStreamEvent::Kind::failed:
        m_draining.erase(streamer);
        if (m_current.get() == streamer)
            report(TalkbackError::network(event.message).errorDescription(), entryId);
        return;
    }
}

void TalkbackService::report(const QString& text, const QUuid& entryId)
{
    log(QStringLiteral("Talkback: Fehler \u2013 ") + TalkbackLog::escaped(text));
    if (m_activity && m_activity->entryId == entryId)
        stopCurrent();
    m_notice = TalkbackNotice{QUuid::createUuid(), entryId, text};
    emit noticeChanged();
}

void TalkbackService::stopCurrent()
{
    m_run = {};
    m_microphone.stop();
    if (m_current) {
        m_current->stop();
        m_current.reset();
    }
    setActivity(std::nullopt);
}

void TalkbackService::stopDraining()
{
    auto draining = std::move(m_draining);
    m_draining.clear();
    for (auto& [key, streamer] : draining)
        streamer->stop();
}

// MARK: - Announcements

PlayStart TalkbackService::play(const Announcement& announcement, const QUuid& entryId)
{
    if (m_activity && m_activity->isTalk())
        return PlayStart::busy;
    const std::optional<WebhookMapping> mapping = m_sources.mappingForEntry(entryId);
    if (!mapping)
        return PlayStart::notSetUp;
    const std::optional<QString> path = m_sources.audioPath(announcement);
    if (!path) {
        report(TalkbackError::audioFile(QStringLiteral("Datei fehlt")).errorDescription(), entryId);
        return PlayStart::fileMissing;
    }
    stopCurrent();
    const QUuid token = QUuid::createUuid();
    m_run = token;
    setActivity(TalkbackActivity{entryId, announcement.id, TalkbackActivity::Phase::preparing});
    QMetaObject::invokeMethod(
        this,
        [this, path = *path, announcement, mapping = *mapping, token] {
            runAnnouncement(path, announcement, mapping, token);
        },
        Qt::QueuedConnection);
    return PlayStart::started;
}

PlayStart TalkbackService::playAutomatically(const Announcement& announcement, const QUuid& entryId)
{
    if (m_activity)
        return PlayStart::busy;
    return play(announcement, entryId);
}

PlayStart TalkbackService::playAutomatically(const QUuid& announcementId, const QUuid& entryId)
{
    if (m_activity)
        return PlayStart::busy;
    const std::optional<Announcement> announcement = m_sources.announcement(announcementId);
    if (!announcement) {
        if (!m_sources.mappingForEntry(entryId))
            return PlayStart::notSetUp;
        report(TalkbackError::audioFile(QStringLiteral("Datei fehlt")).errorDescription(), entryId);
        return PlayStart::fileMissing;
    }
    return play(*announcement, entryId);
}

std::optional<QString> TalkbackService::announcementName(const QUuid& announcementId) const
{
    const std::optional<Announcement> announcement = m_sources.announcement(announcementId);
    if (!announcement)
        return std::nullopt;
    return announcement->name;
}

void TalkbackService::stopPlayback()
{
    if (!m_activity || m_activity->isTalk())
        return;
    m_run = {};
    setActivity(std::nullopt);
    if (m_current) {
        m_current->stop();
        m_current.reset();
    }
}

void TalkbackService::runAnnouncement(const QString& path, const Announcement& announcement,
                                      const WebhookMapping& mapping, const QUuid& token)
{
    // Reading and measuring the file overlap with the session request and
    // stay off the main thread; the result comes back through a future.
    auto promise = std::make_shared<QPromise<LoadedAnnouncement>>();
    QFuture<LoadedAnnouncement> loading = promise->future();
    promise->start();
    const bool measure = !announcement.loudnessGain.has_value();
    m_loaders.start([promise, path, measure] {
        LoadedAnnouncement loaded;
        AudioResult<PcmBuffer> pcm = AnnouncementAudio::load(path);
        if (!pcm) {
            loaded.error = TalkbackError::audioFile(pcm.error().detail()).errorDescription();
        } else {
            if (measure) {
                const AudioResult<float> gain = AnnouncementAudio::loudnessGain(pcm.value());
                if (gain)
                    loaded.measured = gain.value();
            }
            loaded.buffer = PcmAudioBuffer::interleaved(pcm.value());
            const double rate = pcm->format().sampleRate;
            loaded.seconds = rate > 0 ? static_cast<double>(pcm->frameLength()) / rate : 0;
            if (!loaded.buffer.isValid())
                loaded.error = TalkbackError::audioFile(QStringLiteral("Format")).errorDescription();
        }
        promise->addResult(std::move(loaded));
        promise->finish();
    });

    openSession(mapping, [this, announcement, mapping, token, loading](SessionOutcome outcome) {
        if (!outcome.target) {
            if (isCurrent(token))
                report(outcome.error, mapping.entryId);
            return;
        }
        auto* watcher = new QFutureWatcher<LoadedAnnouncement>(this);
        const TalkbackTarget target = *outcome.target;
        connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, announcement, mapping, token, target] {
            watcher->deleteLater();
            const LoadedAnnouncement loaded = watcher->future().result();
            continueAnnouncement(announcement, mapping, token, target, loaded);
        });
        watcher->setFuture(loading);
    });
}

void TalkbackService::continueAnnouncement(const Announcement& announcement, const WebhookMapping& mapping,
                                           const QUuid& token, const TalkbackTarget& target,
                                           const LoadedAnnouncement& loaded)
{
    if (!loaded.error.isEmpty()) {
        if (isCurrent(token))
            report(loaded.error, mapping.entryId);
        return;
    }
    if (!isCurrent(token))
        return;

    float loudness = 1.0f;
    if (announcement.loudnessGain) {
        loudness = static_cast<float>(*announcement.loudnessGain);
    } else {
        loudness = loaded.measured.value_or(1.0f);
        if (m_sources.recordLoudness)
            m_sources.recordLoudness(loaded.measured, announcement.id, announcement.fileName);
    }
    const float volume = static_cast<float>(m_sources.soundSettings().announcementVolume * 1.5);
    const float gain = loudness * volume;

    QString error;
    Streamer streamer = makeStreamer(target, mapping.entryId, gain, false, &error);
    if (!streamer) {
        if (isCurrent(token))
            report(error, mapping.entryId);
        return;
    }
    streamer->start();
    streamer->append(loaded.buffer);
    streamer->finish();
    m_current = streamer;
    if (m_activity) {
        TalkbackActivity live = *m_activity;
        live.phase = TalkbackActivity::Phase::live;
        setActivity(live);
    }
    log(QStringLiteral("Talkback: Ansage \u201E") + TalkbackLog::escaped(announcement.name) +
        QStringLiteral("\u201C an ") + TalkbackLog::escaped(mapping.label) + QStringLiteral(", ") +
        Announcement::lengthText(loaded.seconds));
}
