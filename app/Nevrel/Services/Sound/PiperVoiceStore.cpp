#include "Services/Sound/PiperVoiceStore.h"

#include "Media/Audio/WavInfo.h"
#include "Models/UserText.h"
#include "Services/Sound/PiperCommand.h"
#include "Services/Sound/PiperRunner.h"
#include "Services/Sound/PiperVoiceCatalog.h"
#include "Services/Sound/VoiceDownload.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QPromise>
#include <QStandardPaths>

#include <optional>

struct SpeechRender::State {
    QPromise<SpeechRenderResult> promise;
    std::optional<PiperRun> run;
    bool cancelled = false;
    bool finished = false;
    QString label;
    QString output;
    QString countedVoice;
};

void SpeechRender::cancel() const
{
    m_state->cancelled = true;
    if (m_state->run) {
        m_state->run->cancel();
    }
}

namespace {

// Deletes a folder entry without following a link out of the folder.
void removeEntry(const QFileInfo& entry)
{
    if (entry.isDir() && !entry.isSymLink()) {
        QDir(entry.absoluteFilePath()).removeRecursively();
    } else {
        QFile::remove(entry.absoluteFilePath());
    }
}

bool hasSize(const QString& path, qint64 size)
{
    const QFileInfo info(path);
    return size > 0 && info.isFile() && info.size() == size;
}

template <typename T>
QFuture<T> finishedFuture(const T& value)
{
    QPromise<T> promise;
    promise.start();
    promise.addResult(value);
    promise.finish();
    return promise.future();
}

} // namespace

PiperVoiceStore::PiperVoiceStore(const PiperVoiceCatalog& catalog, QString voicesFolder, PiperInstallation installation,
                                 SpeechTempFolder tempFolder, QNetworkAccessManager& network,
                                 const ProgramRunner& programs, TalkbackLogWriter log, QObject* parent)
    : QObject(parent)
    , m_catalog(catalog)
    , m_folder(std::move(voicesFolder))
    , m_installation(std::move(installation))
    , m_tempFolder(std::move(tempFolder))
    , m_network(network)
    , m_programRunner(programs)
    , m_log(std::move(log))
{
    // Each run waits for its program, not for the processor.
    m_programs.setMaxThreadCount(maxSpeechRuns);
    QDir().mkpath(m_folder);
    refresh();
    // Render outputs left behind by an earlier run.
    m_workers.start([temp = m_tempFolder]() { temp.sweep(QDateTime::currentDateTimeUtc()); });
}

QString PiperVoiceStore::defaultFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/nevrel/voices");
}

PiperVoiceStore::~PiperVoiceStore()
{
    // A running speech program ends within the kill delay once cancelled;
    // its thread then returns.
    for (const PiperRun& run : std::as_const(m_runs)) {
        run.cancel();
    }
    m_programs.waitForDone();
    for (const Pending& pending : std::as_const(m_tasks)) {
        pending.download->cancel();
    }
    m_workers.waitForDone();
}

bool PiperVoiceStore::hasPinnedSizes(const PiperVoice& voice) const
{
    const PiperVoiceFiles files = PiperVoiceFiles::of(voice, QDir(m_folder).filePath(voice.id));
    return hasSize(files.model, voice.model.size) && hasSize(files.config, voice.config.size);
}

void PiperVoiceStore::refresh()
{
    QSet<QString> installed;
    QSet<QString> offered;
    for (const PiperVoice& voice : m_catalog.offered()) {
        offered.insert(voice.id);
        if (hasPinnedSizes(voice)) {
            installed.insert(voice.id);
        }
    }
    if (installed != m_downloadedIds) {
        m_downloadedIds = installed;
        emit downloadedIdsChanged();
    }
    const QFileInfoList entries =
        QDir(m_folder).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
    for (const QFileInfo& entry : entries) {
        const QString name = entry.fileName();
        if (name.endsWith(QStringLiteral(".partial"))) {
            if (m_tasks.isEmpty()) {
                removeEntry(entry);
            }
        } else if (name.startsWith(QStringLiteral("de_")) && !offered.contains(name)) {
            removeEntry(entry);
        }
    }
}

QList<PiperVoice> PiperVoiceStore::downloadedVoices() const
{
    QList<PiperVoice> voices;
    for (const PiperVoice& voice : m_catalog.menuOrder()) {
        if (m_downloadedIds.contains(voice.id)) {
            voices.append(voice);
        }
    }
    return voices;
}

bool PiperVoiceStore::isRendering(const PiperVoice& voice) const
{
    return m_rendering.value(voice.id) > 0;
}

QFuture<VoiceFilesResult> PiperVoiceStore::ensure(const PiperVoice& voice)
{
    if (m_downloadedIds.contains(voice.id)) {
        if (hasPinnedSizes(voice)) {
            return finishedFuture(VoiceFilesResult(PiperVoiceFiles::of(voice, QDir(m_folder).filePath(voice.id))));
        }
        m_downloadedIds.remove(voice.id);
        emit downloadedIdsChanged();
    }
    if (const auto it = m_tasks.constFind(voice.id); it != m_tasks.constEnd()) {
        return it->future;
    }
    const QString id = voice.id;
    Pending pending;
    pending.promise = std::make_shared<QPromise<VoiceFilesResult>>();
    pending.future = pending.promise->future();
    pending.promise->start();
    pending.download = new VoiceDownload(m_network, m_catalog, voice, m_folder, m_workers, m_log, this);
    connect(pending.download, &VoiceDownload::transferStarted, this, [this, id]() {
        m_downloads.insert(id, 0);
        emit downloadsChanged();
    });
    connect(pending.download, &VoiceDownload::progress, this, [this, id](qint64 bytes) {
        // A late report after the end brings nothing back.
        if (m_downloads.contains(id)) {
            m_downloads.insert(id, bytes);
            emit downloadsChanged();
        }
    });
    connect(pending.download, &VoiceDownload::finished, this,
            [this, id](const VoiceFilesResult& result) { finishDownload(id, result); });
    m_tasks.insert(id, pending);
    pending.download->start();
    return pending.future;
}

void PiperVoiceStore::finishDownload(const QString& id, const VoiceFilesResult& result)
{
    const Pending pending = m_tasks.take(id);
    if (result.ok()) {
        m_downloadedIds.insert(id);
        emit downloadedIdsChanged();
    }
    if (m_downloads.remove(id) > 0) {
        emit downloadsChanged();
    }
    if (pending.download) {
        pending.download->deleteLater();
    }
    if (pending.promise) {
        pending.promise->addResult(result);
        pending.promise->finish();
    }
}

void PiperVoiceStore::cancelDownload(const PiperVoice& voice)
{
    if (const auto it = m_tasks.constFind(voice.id); it != m_tasks.constEnd()) {
        it->download->cancel();
    }
}

void PiperVoiceStore::remove(const PiperVoice& voice)
{
    if (isRendering(voice)) {
        return;
    }
    cancelDownload(voice);
    const QFileInfo folder(QDir(m_folder).filePath(voice.id));
    if (folder.exists() || folder.isSymLink()) {
        removeEntry(folder);
    }
    if (m_downloadedIds.remove(voice.id)) {
        emit downloadedIdsChanged();
    }
    m_log(QStringLiteral("Stimme: \u201E%1\u201C entfernt").arg(voice.label()));
}

void PiperVoiceStore::countRender(const QString& id, int delta)
{
    const int count = m_rendering.value(id) + delta;
    if (count > 0) {
        m_rendering.insert(id, count);
    } else {
        m_rendering.remove(id);
    }
    emit renderingChanged();
}

SpeechRender PiperVoiceStore::render(const QString& text, const PiperVoiceRef& reference)
{
    auto state = std::make_shared<SpeechRender::State>();
    state->promise.start();
    SpeechRender handle(state->promise.future(), state);
    state->label = reference.label(m_catalog);

    const auto voice = m_catalog.voice(reference.voiceId);
    if (!voice) {
        finishRender(state, SpeechRenderResult(PiperError::voiceNotInstalled(state->label)));
        return handle;
    }
    if (!PiperCommand::input(text)) {
        finishRender(state, SpeechRenderResult(PiperError::noAudio()));
        return handle;
    }
    const int speaker = reference.speaker;
    ensure(*voice).then(this, [this, state, voice = *voice, speaker, text](const VoiceFilesResult& files) {
        if (!files.ok()) {
            finishRender(state, SpeechRenderResult(files.error()));
            return;
        }
        runSpeech(state, voice, speaker, files.value(), text);
    });
    return handle;
}

void PiperVoiceStore::runSpeech(const std::shared_ptr<SpeechRender::State>& state, const PiperVoice& voice,
                                int speakerIndex, const PiperVoiceFiles& files, const QString& text)
{
    const QString input = *PiperCommand::input(text);
    state->countedVoice = voice.id;
    countRender(voice.id, +1);

    auto fail = [this, state](const SpeechRenderResult& result, const QString& description) {
        if (!state->output.isEmpty()) {
            QFile::remove(state->output);
        }
        if (!SpeechFailure::cancelledIn(result)) {
            m_log(QStringLiteral("Piper: \u201E%1\u201C fehlgeschlagen \u2013 %2").arg(state->label, description));
        }
        finishRender(state, result);
    };
    if (state->cancelled) {
        fail(SpeechRenderResult(SpeechFailure::cancelled()), {});
        return;
    }
    QString reason;
    const auto output = m_tempFolder.createOutputFile(&reason);
    if (!output) {
        // The speech folder is unusable; the user sees that no sound came.
        fail(SpeechRenderResult(PiperError::noAudio()), reason);
        return;
    }
    state->output = *output;
    const QStringList arguments =
        PiperCommand::arguments(m_installation, files, PiperCommand::speakerArgument(voice, speakerIndex), *output);
    const qsizetype characters = UserText::characterCount(QStringView(input).chopped(1));
    auto clock = std::make_shared<QElapsedTimer>();
    clock->start();
    state->run = PiperRunner::start(m_programs, m_programRunner, m_installation.executable, arguments, input,
                                    PiperRunner::timeoutForCharacters(characters));
    m_runs.removeIf([](const PiperRun& run) { return run.result().isFinished(); });
    m_runs.append(*state->run);
    if (state->cancelled) {
        state->run->cancel();
    }
    state->run->result().then(this, [this, state, fail, characters, clock](const PiperRunResult& ran) {
        if (SpeechFailure::cancelledIn(ran)) {
            fail(SpeechRenderResult(SpeechFailure::cancelled()), {});
            return;
        }
        if (!ran.ok()) {
            fail(SpeechRenderResult(ran.error()), ran.error().errorDescription());
            return;
        }
        const QString path = state->output;
        m_workers.start([this, path, state, fail, characters, clock]() {
            QFile file(path);
            const bool readable = file.open(QIODevice::ReadOnly);
            const QString readError = file.errorString();
            const bool speech = readable && WavInfo::hasSpeech(file.readAll());
            QMetaObject::invokeMethod(
                this,
                [this, state, fail, characters, clock, readable, readError, speech]() {
                    if (!readable) {
                        fail(SpeechRenderResult(PiperError::noAudio()), readError);
                        return;
                    }
                    if (!speech) {
                        const PiperError error = PiperError::noAudio();
                        fail(SpeechRenderResult(error), error.errorDescription());
                        return;
                    }
                    m_log(QStringLiteral("Piper: \u201E%1\u201C, %2 Zeichen in %3 s")
                              .arg(state->label, QString::number(characters),
                                   QString::number(static_cast<double>(clock->elapsed()) / 1000.0, 'f', 1)));
                    finishRender(state, SpeechRenderResult(QString(state->output)));
                },
                Qt::QueuedConnection);
        });
    });
}

void PiperVoiceStore::finishRender(const std::shared_ptr<SpeechRender::State>& state, const SpeechRenderResult& result)
{
    if (state->finished) {
        return;
    }
    state->finished = true;
    if (!state->countedVoice.isEmpty()) {
        countRender(state->countedVoice, -1);
    }
    state->promise.addResult(result);
    state->promise.finish();
}
