#include "Views/Settings/Sound/LiveSoundVoices.h"

#include "Services/Sound/PiperVoiceStore.h"
#include "Services/Sound/SpeechAnnouncements.h"

#include <QFileInfo>

LiveSoundVoices::LiveSoundVoices(PiperVoiceStore& store, SpeechAnnouncements& speech, QObject* parent)
    : SoundVoices(parent)
    , m_store(store)
    , m_speech(speech)
{
    connect(&store, &PiperVoiceStore::downloadsChanged, this, &SoundVoices::changed);
    connect(&store, &PiperVoiceStore::downloadedIdsChanged, this, &SoundVoices::changed);
    connect(&store, &PiperVoiceStore::renderingChanged, this, &SoundVoices::changed);
}

QHash<QString, qint64> LiveSoundVoices::downloads() const
{
    return m_store.downloads();
}
QSet<QString> LiveSoundVoices::downloadedIds() const
{
    return m_store.downloadedIds();
}
QList<PiperVoice> LiveSoundVoices::downloadedVoices() const
{
    return m_store.downloadedVoices();
}
bool LiveSoundVoices::isRendering(const PiperVoice& voice) const
{
    return m_store.isRendering(voice);
}
QString LiveSoundVoices::speechProgram() const
{
    return m_store.installation().executable;
}

bool LiveSoundVoices::hasSpeechProgram() const
{
    const QFileInfo program(speechProgram());
    return program.isFile() && program.isExecutable();
}

void LiveSoundVoices::refresh()
{
    m_store.refresh();
}
QFuture<VoiceFilesResult> LiveSoundVoices::ensure(const PiperVoice& voice)
{
    return m_store.ensure(voice);
}
void LiveSoundVoices::cancelDownload(const PiperVoice& voice)
{
    m_store.cancelDownload(voice);
}
void LiveSoundVoices::remove(const PiperVoice& voice)
{
    m_store.remove(voice);
}

QFuture<SpeechApplyResult> LiveSoundVoices::previewBuffer(const QString& text, const PiperVoiceRef& voice)
{
    return m_speech.previewBuffer(text, voice);
}

QFuture<SpeechApplyResult> LiveSoundVoices::applySpeech(const QUuid& id, const QString& text,
                                                        const PiperVoiceRef& voice)
{
    return m_speech.applySpeech(id, text, voice);
}
