#include "Services/Sound/VoiceDownload.h"

#include "Services/Sound/FileChecksum.h"
#include "Services/Sound/PiperVoiceCatalog.h"

#include <QDir>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QThreadPool>

namespace {

constexpr qint64 reportSpacingMs = 100;

const VoiceFile& fileAt(const PiperVoice& voice, int index)
{
    // The configuration first, then the model.
    return index == 0 ? voice.config : voice.model;
}

} // namespace

VoiceDownload::VoiceDownload(QNetworkAccessManager& network, const PiperVoiceCatalog& catalog, PiperVoice voice,
                             QString voicesFolder, QThreadPool& workers, TalkbackLogWriter log, QObject* parent)
    : QObject(parent)
    , m_network(network)
    , m_catalog(catalog)
    , m_voice(std::move(voice))
    , m_staging(QDir(voicesFolder).filePath(m_voice.id + QStringLiteral(".partial")))
    , m_target(QDir(voicesFolder).filePath(m_voice.id))
    , m_workers(workers)
    , m_log(std::move(log))
{
}

VoiceDownload::~VoiceDownload()
{
    if (QNetworkReply* reply = m_reply.data(); reply != nullptr) {
        reply->disconnect(this);
        reply->abort();
        reply->deleteLater();
    }
}

template <typename Work, typename Done>
void VoiceDownload::offMain(Work work, Done done)
{
    m_workers.start([this, work = std::move(work), done = std::move(done)]() mutable {
        auto result = work();
        QMetaObject::invokeMethod(
            this, [done = std::move(done), result = std::move(result)]() mutable { done(result); },
            Qt::QueuedConnection);
    });
}

void VoiceDownload::start()
{
    if (!m_catalog.isInstallable(m_voice)) {
        // No pinned address, size or digest: such a file could never be
        // checked, so it is not fetched at all.
        emit finished(VoiceFilesResult(
            PiperError::download(QStringLiteral("Für diese Stimme sind im Katalog keine Prüfsummen hinterlegt"))));
        return;
    }
    const QString staging = m_staging;
    offMain(
        [staging]() -> QString {
            QDir(staging).removeRecursively();
            return QDir().mkpath(staging) ? QString() : QStringLiteral("Ordner %1 nicht angelegt").arg(staging);
        },
        [this](const QString& error) {
            if (!error.isEmpty()) {
                m_done = true;
                emit finished(VoiceFilesResult(PiperError::download(error)));
                return;
            }
            emit transferStarted();
            m_log(QStringLiteral("Stimme: lade \u201E%1\u201C (%2) von %3")
                      .arg(m_voice.label(), m_voice.sizeText(), m_catalog.url(m_voice.model)->toString()));
            fetch(0);
        });
}

void VoiceDownload::cancel()
{
    m_cancelled = true;
    if (QNetworkReply* reply = m_reply.data(); reply != nullptr) {
        reply->abort();
    }
}

void VoiceDownload::fetch(int index)
{
    if (m_cancelled) {
        fail(VoiceFilesResult(SpeechFailure::cancelled()));
        return;
    }
    m_index = index;
    const VoiceFile& file = fileAt(m_voice, index);
    m_file = std::make_unique<QFile>(QDir(m_staging).filePath(file.fileName()));
    m_written = 0;
    m_tooLarge = false;
    m_writeFailed = false;
    if (!m_file->open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        fail(VoiceFilesResult(PiperError::download(m_file->errorString())));
        return;
    }
    QNetworkRequest request(*m_catalog.url(file));
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    m_lastReport.invalidate();
    m_reply = m_network.get(request);
    connect(m_reply, &QNetworkReply::readyRead, this, &VoiceDownload::onReadyRead);
    connect(m_reply, &QNetworkReply::downloadProgress, this, &VoiceDownload::onProgress);
    connect(m_reply, &QNetworkReply::finished, this, &VoiceDownload::onFileFinished);
}

void VoiceDownload::onReadyRead()
{
    const qint64 limit = fileAt(m_voice, m_index).size;
    const QByteArray bytes = m_reply->readAll();
    if (m_tooLarge || m_writeFailed) {
        return;
    }
    // More than the catalog's size can never match: stop at once rather
    // than fill the disk.
    if (m_written + bytes.size() > limit) {
        m_tooLarge = true;
        m_reply->abort();
        return;
    }
    if (m_file->write(bytes) != bytes.size()) {
        m_writeFailed = true;
        m_reply->abort();
        return;
    }
    m_written += bytes.size();
}

void VoiceDownload::onProgress(qint64 received, qint64 total)
{
    const bool complete = total > 0 && received >= total;
    if (!complete && m_lastReport.isValid() && m_lastReport.elapsed() < reportSpacingMs) {
        return;
    }
    m_lastReport.start();
    emit progress(m_base + std::min(received, fileAt(m_voice, m_index).size));
}

void VoiceDownload::onFileFinished()
{
    QNetworkReply* reply = m_reply.data();
    if (reply == nullptr) {
        return;
    }
    if (!m_tooLarge && !m_writeFailed && reply->error() == QNetworkReply::NoError) {
        onReadyRead(); // what is left
    }
    m_reply = nullptr;
    reply->deleteLater();
    m_file->close();
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (m_cancelled) {
        fail(VoiceFilesResult(SpeechFailure::cancelled()));
        return;
    }
    if (m_tooLarge) {
        fail(VoiceFilesResult(PiperError::checksum(m_voice.label())));
        return;
    }
    if (m_writeFailed) {
        fail(VoiceFilesResult(PiperError::download(m_file->errorString())));
        return;
    }
    if (status.isValid() && status.toInt() != 200) {
        fail(VoiceFilesResult(PiperError::download(QStringLiteral("HTTP %1").arg(status.toInt()))));
        return;
    }
    if (reply->error() != QNetworkReply::NoError) {
        fail(VoiceFilesResult(PiperError::download(reply->errorString())));
        return;
    }
    if (!status.isValid()) {
        fail(VoiceFilesResult(PiperError::download(QStringLiteral("HTTP 0"))));
        return;
    }
    const QString path = m_file->fileName();
    const VoiceFile file = fileAt(m_voice, m_index);
    offMain([path, file]() { return FileChecksum::matches(path, file); }, [this](bool matches) { verified(matches); });
}

void VoiceDownload::verified(bool matches)
{
    if (!matches) {
        fail(VoiceFilesResult(PiperError::checksum(m_voice.label())));
        return;
    }
    m_base += fileAt(m_voice, m_index).size;
    if (m_index == 0) {
        fetch(1);
        return;
    }
    moveIntoPlace();
}

void VoiceDownload::moveIntoPlace()
{
    if (m_cancelled) {
        fail(VoiceFilesResult(SpeechFailure::cancelled()));
        return;
    }
    const QString staging = m_staging;
    const QString target = m_target;
    offMain(
        [staging, target]() -> QString {
            QDir(target).removeRecursively();
            return QDir().rename(staging, target) ? QString()
                                                  : QStringLiteral("%1 nicht nach %2 verschoben").arg(staging, target);
        },
        [this](const QString& error) {
            if (!error.isEmpty()) {
                fail(VoiceFilesResult(PiperError::download(error)));
                return;
            }
            m_done = true;
            m_log(QStringLiteral("Stimme: \u201E%1\u201C geladen").arg(m_voice.label()));
            emit finished(VoiceFilesResult(PiperVoiceFiles::of(m_voice, m_target)));
        });
}

void VoiceDownload::fail(const VoiceFilesResult& result)
{
    if (m_done) {
        return;
    }
    m_done = true;
    const QString staging = m_staging;
    offMain(
        [staging]() {
            QDir(staging).removeRecursively();
            return true;
        },
        [this, result](bool) {
            if (SpeechFailure::cancelledIn(result)) {
                m_log(QStringLiteral("Stimme: Laden von \u201E%1\u201C abgebrochen").arg(m_voice.label()));
            } else {
                m_log(QStringLiteral("Stimme: Laden von \u201E%1\u201C fehlgeschlagen \u2013 %2")
                          .arg(m_voice.label(), result.error().errorDescription()));
            }
            emit finished(result);
        });
}
