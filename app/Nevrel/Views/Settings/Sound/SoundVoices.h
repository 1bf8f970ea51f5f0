#pragma once

#include "Models/PiperVoice.h"
#include "Services/Sound/PiperVoiceRef.h"
#include "Services/Sound/SpeechApplyResult.h"
#include "Services/Sound/VoiceFilesResult.h"

#include <QFuture>
#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QUuid>

// What the sound page needs of the speech voices and the speech operations:
// the installed voices, running downloads, and rendering a text for
// listening or into an announcement. The live form wraps the voice store;
// tests give a fake.
class SoundVoices : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // Voice id → bytes received so far.
    virtual QHash<QString, qint64> downloads() const = 0;
    virtual QSet<QString> downloadedIds() const = 0;
    // Installed voices in menu order.
    virtual QList<PiperVoice> downloadedVoices() const = 0;
    virtual bool isRendering(const PiperVoice& voice) const = 0;
    // Where the speech program is looked for, and whether it is there and
    // may be run.
    virtual QString speechProgram() const = 0;
    virtual bool hasSpeechProgram() const = 0;
    virtual void refresh() = 0;
    virtual QFuture<VoiceFilesResult> ensure(const PiperVoice& voice) = 0;
    virtual void cancelDownload(const PiperVoice& voice) = 0;
    virtual void remove(const PiperVoice& voice) = 0;
    virtual QFuture<SpeechApplyResult> previewBuffer(const QString& text, const PiperVoiceRef& voice) = 0;
    virtual QFuture<SpeechApplyResult> applySpeech(const QUuid& id, const QString& text,
                                                   const PiperVoiceRef& voice) = 0;

signals:
    // Downloads, installed voices or renders changed.
    void changed();
};
