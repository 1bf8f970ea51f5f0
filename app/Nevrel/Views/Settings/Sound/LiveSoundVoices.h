#pragma once

#include "Views/Settings/Sound/SoundVoices.h"

class PiperVoiceStore;
class SpeechAnnouncements;

// The sound page's voices over the voice store and the speech operations.
class LiveSoundVoices : public SoundVoices {
    Q_OBJECT
public:
    LiveSoundVoices(PiperVoiceStore& store, SpeechAnnouncements& speech, QObject* parent = nullptr);

    QHash<QString, qint64> downloads() const override;
    QSet<QString> downloadedIds() const override;
    QList<PiperVoice> downloadedVoices() const override;
    bool isRendering(const PiperVoice& voice) const override;
    QString speechProgram() const override;
    bool hasSpeechProgram() const override;
    void refresh() override;
    QFuture<VoiceFilesResult> ensure(const PiperVoice& voice) override;
    void cancelDownload(const PiperVoice& voice) override;
    void remove(const PiperVoice& voice) override;
    QFuture<SpeechApplyResult> previewBuffer(const QString& text, const PiperVoiceRef& voice) override;
    QFuture<SpeechApplyResult> applySpeech(const QUuid& id, const QString& text, const PiperVoiceRef& voice) override;

private:
    PiperVoiceStore& m_store;
    SpeechAnnouncements& m_speech;
};
