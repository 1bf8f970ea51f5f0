#pragma once

#include "Models/PiperVoice.h"
#include "Services/Sound/PiperInstallation.h"
#include "Services/Sound/PiperRunner.h"
#include "Services/Sound/PiperVoiceRef.h"
#include "Services/Sound/SpeechRenderResult.h"
#include "Services/Sound/SpeechTempFolder.h"
#include "Services/Sound/TalkbackLogWriter.h"
#include "Services/Sound/VoiceFilesResult.h"

#include <QFuture>
#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QThreadPool>

#include <memory>

class PiperVoiceCatalog;
class ProgramRunner;
class QNetworkAccessManager;
class VoiceDownload;

// One render under way; cancel() stops the speech program (a download the
// render waits for goes on).
class SpeechRender {
public:
    struct State;

    SpeechRender(QFuture<SpeechRenderResult> result, std::shared_ptr<State> state)
        : m_result(std::move(result))
        , m_state(std::move(state))
    {
    }

    QFuture<SpeechRenderResult> result() const { return m_result; }
    void cancel() const;

private:
    QFuture<SpeechRenderResult> m_result;
    std::shared_ptr<State> m_state;
};

// The speech voices on disk: which are installed, the downloads under way
// (one per voice, shared by every caller), removing a voice, and rendering
// a text to a WAV file with the speech program. Main thread; file work,
// hashing and reading rendered files run on the store's own workers.
class PiperVoiceStore : public QObject {
    Q_OBJECT
public:
    // `voicesFolder`: "$XDG_DATA_HOME/nevrel/voices"; `log`: the talkback log.
    // `programs` runs the speech program and outlives the store.
    PiperVoiceStore(const PiperVoiceCatalog& catalog, QString voicesFolder, PiperInstallation installation,
                    SpeechTempFolder tempFolder, QNetworkAccessManager& network, const ProgramRunner& programs,
                    TalkbackLogWriter log, QObject* parent = nullptr);
    ~PiperVoiceStore() override;

    // "$XDG_DATA_HOME/nevrel/voices".
    static QString defaultFolder();

    // Voice id → bytes received so far, one entry per running download.
    const QHash<QString, qint64>& downloads() const { return m_downloads; }
    const QSet<QString>& downloadedIds() const { return m_downloadedIds; }
    // Voice id → renders running with it; present only while above 0.
    const QHash<QString, int>& rendering() const { return m_rendering; }
    const QString& folder() const { return m_folder; }
    const PiperInstallation& installation() const { return m_installation; }

    // Recomputes the installed voices and deletes leftovers in the folder.
    void refresh();
    // The installed voices in menu order.
    QList<PiperVoice> downloadedVoices() const;
    bool isRendering(const PiperVoice& voice) const;
    // The voice's files, downloading them first when needed. Callers that
    // stop waiting do not cancel the download; only cancelDownload does.
    QFuture<VoiceFilesResult> ensure(const PiperVoice& voice);
    void cancelDownload(const PiperVoice& voice);
    // Deletes an installed voice; nothing while it is rendering.
    void remove(const PiperVoice& voice);

    // Speaks `text` with the voice into a new file "piper-<UUID>.wav" in
    // the private speech folder, accepted only when it holds audible sound.
    SpeechRender render(const QString& text, const PiperVoiceRef& reference);

signals:
    void downloadsChanged();
    void downloadedIdsChanged();
    void renderingChanged();

private:
    struct Pending {
        VoiceDownload* download = nullptr;
        std::shared_ptr<QPromise<VoiceFilesResult>> promise;
        QFuture<VoiceFilesResult> future;
    };

    bool hasPinnedSizes(const PiperVoice& voice) const;
    void finishDownload(const QString& id, const VoiceFilesResult& result);
    void countRender(const QString& id, int delta);
    void runSpeech(const std::shared_ptr<SpeechRender::State>& state, const PiperVoice& voice, int speakerIndex,
                   const PiperVoiceFiles& files, const QString& text);
    void finishRender(const std::shared_ptr<SpeechRender::State>& state, const SpeechRenderResult& result);

    const PiperVoiceCatalog& m_catalog;
    QString m_folder;
    PiperInstallation m_installation;
    SpeechTempFolder m_tempFolder;
    QNetworkAccessManager& m_network;
    const ProgramRunner& m_programRunner;
    TalkbackLogWriter m_log;
    QHash<QString, qint64> m_downloads;
    QSet<QString> m_downloadedIds;
    QHash<QString, int> m_rendering;
    QHash<QString, Pending> m_tasks;
    QThreadPool m_workers;
    // The speech program's runs, one thread each while they wait for the
    // program; cancelled and waited for when the store goes.
    static constexpr int maxSpeechRuns = 8;
    QThreadPool m_programs;
    QList<PiperRun> m_runs;
};
