#pragma once

#include "Services/Sound/PiperVoiceRef.h"
#include "Services/Sound/SpeechApplyResult.h"
#include "Services/Sound/SpeechRenderResult.h"

#include <QFuture>
#include <QObject>
#include <QThreadPool>
#include <QUuid>

class PiperVoiceStore;
class SoundStore;

// The speech operations of the sound library: a spoken text becomes an
// announcement's stored audio, or a buffer to listen to. Main thread;
// moving and decoding run on workers of its own.
class SpeechAnnouncements : public QObject {
    Q_OBJECT
public:
    SpeechAnnouncements(SoundStore& sounds, PiperVoiceStore& voices, QObject* parent = nullptr);
    ~SpeechAnnouncements() override;

    // Speaks the trimmed text and stores it as the entry's audio. Nothing
    // happens for an unknown entry or a blank text; an entry removed while
    // speaking leaves no file behind.
    QFuture<SpeechApplyResult> applySpeech(const QUuid& id, const QString& text, const PiperVoiceRef& voice);
    // Speaks the text for listening; nothing is stored and no file stays.
    QFuture<SpeechApplyResult> previewBuffer(const QString& text, const PiperVoiceRef& voice);

private:
    void store(const std::shared_ptr<QPromise<SpeechApplyResult>>& promise, const QUuid& id, const QString& text,
               const PiperVoiceRef& voice, const SpeechRenderResult& rendered);

    SoundStore& m_sounds;
    PiperVoiceStore& m_voices;
    QThreadPool m_workers;
};
