#pragma once

#include "Models/PiperVoice.h"
#include "Services/Sound/TalkbackLogWriter.h"
#include "Services/Sound/VoiceFilesResult.h"

#include <QElapsedTimer>
#include <QFile>
#include <QObject>
#include <QPointer>
#include <QString>

#include <memory>

class PiperVoiceCatalog;
class QNetworkAccessManager;
class QNetworkReply;
class QThreadPool;

// One download of a voice's two files into "<voices>/<id>.partial", each
// checked against the catalog's size and SHA-256 digest, then moved into
// "<voices>/<id>" in one step. Nothing but a verified voice ever appears
// under the voice's own name. File work and hashing run on the workers.
class VoiceDownload : public QObject {
    Q_OBJECT
public:
    VoiceDownload(QNetworkAccessManager& network, const PiperVoiceCatalog& catalog, PiperVoice voice,
                  QString voicesFolder, QThreadPool& workers, TalkbackLogWriter log, QObject* parent = nullptr);
    ~VoiceDownload() override;

    void start();
    // Aborts the transfer; the download ends as cancelled.
    void cancel();

signals:
    // The staging folder is made and the transfer begins.
    void transferStarted();
    // Bytes of the voice received so far (at most ten reports a second,
    // plus the end of each file).
    void progress(qint64 bytes);
    void finished(const VoiceFilesResult& result);

private:
    void fetch(int index);
    void onReadyRead();
    void onProgress(qint64 received, qint64 total);
    void onFileFinished();
    void verified(bool matches);
    void moveIntoPlace();
    void fail(const VoiceFilesResult& result);
    // Runs `work` on a worker, then `done` with its result here.
    template <typename Work, typename Done>
    void offMain(Work work, Done done);

    QNetworkAccessManager& m_network;
    const PiperVoiceCatalog& m_catalog;
    PiperVoice m_voice;
    QString m_staging;
    QString m_target;
    QThreadPool& m_workers;
    TalkbackLogWriter m_log;
    QPointer<QNetworkReply> m_reply;
    std::unique_ptr<QFile> m_file;
    int m_index = 0;
    qint64 m_base = 0;
    qint64 m_written = 0;
    bool m_tooLarge = false;
    bool m_writeFailed = false;
    bool m_cancelled = false;
    bool m_done = false;
    QElapsedTimer m_lastReport;
};
