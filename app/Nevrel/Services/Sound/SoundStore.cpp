/*
 * Keeps the announcements' record and their audio files in step. A change is made in m_settings on
 * the main thread and then written by save(); a file is deleted only after the record that stopped
 * naming it was written, and a new file is removed again when its record could not be. Imports and
 * loudness measuring run on one worker thread, which works on copies and posts its results back to
 * the main thread. Since the record may change in between, those results are checked against the
 * current entry before they are stored.
 */
#include "Services/Sound/SoundStore.h"

#include "Media/Audio/AnnouncementAudio.h"
#include "Models/UserText.h"
#include "Platform/UserDefaults.h"
#include "Services/Sound/PiperVoiceRef.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPromise>
#include <QStandardPaths>

#include <cmath>

namespace {

constexpr qsizetype maxNameLength = 60;

// A file name from outside on one log line.
QString oneLine(QString text)
{
    // A line break becomes the two visible characters of its escape, so one file name cannot start
    // a second log line.
    return text.replace(u'\r', QStringLiteral("\\r")).replace(u'\n', QStringLiteral("\\n"));
}

} // namespace

SoundStore::SoundStore(UserDefaults& defaults, QString folder, SoundResources resources,
                       std::optional<QString> gongSource, TalkbackLogWriter log, QObject* parent)
    : QObject(parent)
    , m_defaults(defaults)
    , m_folder(QDir::cleanPath(folder))
    , m_resources(std::move(resources))
    , m_gongSource(std::move(gongSource))
    , m_log(std::move(log))
{
    // With a single thread the jobs run one after another in the order they were started.
    m_workers.setMaxThreadCount(1);
    const auto stored = m_defaults.data(recordKey);
    if (stored) {
        if (auto settings = SoundSettings::fromJson(*stored)) {
            m_settings = std::move(*settings);
        } else {
            // m_settings stays at its defaults, so the store is usable, while the flag holds back
            // cleaning and makes save() put the old bytes aside first.
            m_loadFailed = true;
        }
    }
    QDir().mkpath(m_folder);
    if (!stored) {
        // Has to come before the cleaning below: without a record nothing is referenced, so files
        // still in the folder would count as left over and be deleted.
        setAsideFilesWithoutRecord();
    }
    // A library that was not read keeps its files untouched.
    if (!m_loadFailed && !m_defaults.contains(backupKey)) {
        removeUnreferencedFiles();
        // Comes before measuring, so that a freshly copied gong gets its loudness in the same
        // start.
        seedGongIfNeeded();
        measureMissingLoudness();
    }
}

QString SoundStore::defaultFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/nevrel/sounds");
}

SoundStore::~SoundStore()
{
    // The jobs capture this store and post to it, so they must have ended before its members go.
    m_workers.waitForDone();
}

bool SoundStore::setSettings(const SoundSettings& settings)
{
    m_settings = settings;
    return save();
}

// Writes m_settings as it stands and reports whether that worked. It does not undo anything in
// memory: a caller that needs the old state back, such as addFile or replaceWithFile, restores it
// itself and emits settingsChanged again.
bool SoundStore::save()
{
    const auto json = m_settings.toJson();
    bool saved = false;
    if (json) {
        if (m_loadFailed) {
            // The unread record's bytes go aside before anything replaces
            // them; kept aside (even empty), they keep later starts from
            // cleaning the folder.
            const QByteArray old = m_defaults.data(recordKey).value_or(QByteArray());
            // An existing backup is left as it is, so a second unreadable record does not replace
            // the first one kept. If the backup cannot be written, the flag stays set and the
            // record below is not overwritten.
            if (m_defaults.contains(backupKey) || m_defaults.setData(backupKey, old)) {
                m_loadFailed = false;
            }
        }
        saved = !m_loadFailed && m_defaults.setData(recordKey, *json);
    }
    if (!saved) {
        m_log(QStringLiteral("Tonbibliothek konnte nicht gespeichert werden"));
    }
    // Sent after a failed write too, because m_settings has changed for its readers either way.
    emit settingsChanged();
    return saved;
}

QString SoundStore::asideFolder(const QString& folder, const QDateTime& when)
{
    return QDir::cleanPath(folder) + QStringLiteral("-aside-") + when.toString(QStringLiteral("yyyyMMdd-HHmmss"));
}

void SoundStore::setAsideFilesWithoutRecord()
{
    // Hidden and system files are listed as well, since the cleaning would find them too.
    const QStringList names =
        QDir(m_folder).entryList(QDir::Files | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
    if (names.isEmpty()) {
        return;
    }
    const QString aside = asideFolder(m_folder, QDateTime::currentDateTime());
    if (!QDir().mkpath(aside)) {
        // Not movable: the files stay, and the folder is not cleaned.
        m_loadFailed = true;
        m_log(QStringLiteral("Tonbibliothek ohne Eintrag: %1 Dateien bleiben in %2")
                  .arg(names.size())
                  .arg(oneLine(m_folder)));
        return;
    }
    // Only the owner can list or enter the folder with the moved files.
    QFile::setPermissions(aside, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    int kept = 0;
    for (const QString& name : names) {
        const auto path = resolve(name);
        // QFile::rename does not overwrite, so a file already lying there under the same name
        // stays and this one counts as not moved.
        if (path && QFile::rename(*path, aside + u'/' + name)) {
            ++kept;
        } else {
            m_loadFailed = true; // a file that stayed keeps the folder from being cleaned
        }
    }
    m_log(QStringLiteral("Tonbibliothek ohne Eintrag: %1 Dateien beiseitegelegt in %2").arg(kept).arg(oneLine(aside)));
}

// Gate for paths in the folder: callers build a library path through here instead of joining names
// themselves. It tells where a file would be, not whether it exists, so it also serves for files
// about to be written.
std::optional<QString> SoundStore::resolve(const QString& name) const
{
    const auto plain = Announcement::plainFileName(name);
    if (!plain) {
        return std::nullopt;
    }
    const QString path = QDir::cleanPath(m_folder + u'/' + *plain);
    // The closing slash matters: without it, a neighbour such as "/d/sounds-aside-1" would pass as
    // lying inside "/d/sounds". A folder that already ends in a slash, like the root, gets no
    // second one.
    const QString prefix = m_folder.endsWith(u'/') ? m_folder : m_folder + u'/';
    if (!path.startsWith(prefix) || path == m_folder) {
        return std::nullopt;
    }
    return path;
}

QString SoundStore::newFileName(const QString& extension)
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper() + u'.' + extension;
}

std::optional<QString> SoundStore::audioPath(const Announcement& entry) const
{
    if (entry.fileName) {
        const auto path = resolve(*entry.fileName);
        if (path && QFileInfo(*path).isFile()) {
            return path;
        }
        return std::nullopt;
    }
    if (entry.bundledResource) {
        return m_resources.bundledRecording(*entry.bundledResource);
    }
    return std::nullopt;
}

// Meant for the start only. An import copies its file before the record names it, so running this
// later could delete audio that is just being added.
void SoundStore::removeUnreferencedFiles()
{
    const QSet<QString> referenced = m_settings.referencedFiles();
    const QStringList names =
        QDir(m_folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
    for (const QString& name : names) {
        if (referenced.contains(name)) {
            continue;
        }
        if (const auto path = resolve(name)) {
            // Directories are listed too but stay, as QFile::remove deletes files only.
            QFile::remove(*path);
        }
    }
}

void SoundStore::seedGongIfNeeded()
{
    if (m_defaults.boolean(gongSeededKey)) {
        return;
    }
    for (const Announcement& entry : m_settings.announcements) {
        // An entry of this name counts as the gong already being there, and the flag then keeps it
        // from coming back after the user removes or renames it.
        if (entry.name == u"Gong") {
            m_defaults.setBoolean(gongSeededKey, true);
            return;
        }
    }
    // Copied once per user; a copy that did not work is tried again at the
    // next start.
    if (!m_gongSource || !QFileInfo(*m_gongSource).isFile()) {
        return;
    }
    const QString suffix = QFileInfo(*m_gongSource).suffix().toLower();
    const QString name = newFileName(suffix.isEmpty() ? QStringLiteral("wav") : suffix);
    const auto target = resolve(name);
    if (!target || !QFile::copy(*m_gongSource, *target)) {
        return;
    }
    // Copies of built-in files are read-only; the library's own are not.
    QFile::setPermissions(*target, QFile::permissions(*target) | QFileDevice::WriteOwner);
    const auto duration = AnnouncementAudio::duration(*target);
    // Written as a negated range so that a NaN length, for which both comparisons are false, is
    // rejected as well.
    if (!duration || !(*duration > 0 && *duration <= SoundSettings::maxFileDuration)) {
        QFile::remove(*target);
        return;
    }
    m_settings.add(Announcement(QUuid::createUuid(), QStringLiteral("Gong"), Announcement::Kind::file, {}, std::nullopt,
                                name, std::nullopt, *duration));
    save();
    m_defaults.setBoolean(gongSeededKey, true);
}

// Collects the work on the main thread and hands it to the worker as copies, so the worker never
// reads m_settings. It can be called at any time: entries with a gain, entries already being
// measured and files that failed before are passed over.
void SoundStore::measureMissingLoudness()
{
    struct Job {
        QUuid id;
        std::optional<QString> fileName;
        QString source;
    };
    QList<Job> jobs;
    for (const Announcement& entry : m_settings.announcements) {
        if (entry.loudnessGain || m_measuring.contains(entry.id)) {
            continue;
        }
        if (entry.fileName) {
            if (m_failedLoudness.contains(*entry.fileName)) {
                continue;
            }
            const auto path = resolve(*entry.fileName);
            if (path && QFileInfo(*path).isFile()) {
                jobs.append({entry.id, entry.fileName, *path});
            }
        } else if (entry.bundledResource) {
            if (const auto path = m_resources.bundledRecording(*entry.bundledResource)) {
                jobs.append({entry.id, std::nullopt, *path});
            }
        }
    }
    if (jobs.isEmpty()) {
        return;
    }
    for (const Job& job : jobs) {
        // Marked before the job starts and cleared in recordLoudness, so a call in between does
        // not queue the same entry twice.
        m_measuring.insert(job.id);
    }
    m_workers.start([this, jobs]() {
        for (const Job& job : jobs) {
            std::optional<float> gain;
            if (const auto buffer = AnnouncementAudio::load(job.source)) {
                if (const auto measured = AnnouncementAudio::loudnessGain(*buffer)) {
                    gain = *measured;
                }
            }
            // Each gain is posted by itself, so early entries are stored without waiting for the
            // rest. An empty gain is posted too, because recordLoudness has to clear the mark.
            QMetaObject::invokeMethod(
                this, [this, gain, job]() { recordLoudness(gain, job.id, job.fileName); }, Qt::QueuedConnection);
        }
    });
}

// Accepts a result only if it still fits the entry. If "A.wav" was measured and the entry names
// "B.wav" by now, the gain belongs to the old audio and is dropped.
void SoundStore::recordLoudness(std::optional<float> gain, const QUuid& id, const std::optional<QString>& fileName)
{
    m_measuring.remove(id);
    auto entry = m_settings.announcement(id);
    if (!entry) {
        return;
    }
    if (entry->fileName) {
        if (!fileName || *fileName != *entry->fileName) {
            return; // the audio was replaced meanwhile
        }
        if (!gain) {
            // Remembered by file name and in memory only: this file is not tried again until the
            // next start, while new audio for the entry has a new name and is measured.
            m_failedLoudness.insert(*fileName);
            return;
        }
    } else if (fileName || !gain) {
        return;
    }
    if (entry->loudnessGain) {
        return;
    }
    entry->loudnessGain = static_cast<double>(*gain);
    m_settings.update(*entry);
    save();
}

// Shared by addFile and replaceWithFile. The worker checks and copies the source and fills in the
// entry's file, length and empty gain; it does not touch the record. Storing the entry, or
// deleting the copy again, is up to `done`.
void SoundStore::importFile(const QString& source, Announcement entry, std::function<void(SoundImportResult)> done)
{
    // Lower case and with a fallback: "Horn.MP3" gets the ending "mp3", and so does a file without
    // any.
    const QString suffix = QFileInfo(source).suffix().toLower();
    const QString name = newFileName(suffix.isEmpty() ? QStringLiteral("mp3") : suffix);
    const std::optional<QString> target = resolve(name);
    m_workers.start([this, source, name, target, entry = std::move(entry), done = std::move(done)]() mutable {
        SoundImportResult result = [&]() {
            const auto duration = AnnouncementAudio::duration(source);
            if (!duration) {
                return SoundImportResult(SoundFileError::from(duration.error()));
            }
            // The finite check is needed because NaN is not <= 0 and not above the limit, so it
            // would pass both comparisons. A file of exactly the maximum length is accepted.
            if (!std::isfinite(*duration) || *duration <= 0) {
                return SoundImportResult(SoundFileError::audioFile(QStringLiteral("leer")));
            }
            if (*duration > SoundSettings::maxFileDuration) {
                return SoundImportResult(SoundFileError::fileTooLong());
            }
            if (!target) {
                return SoundImportResult(SoundFileError::audioFile(QStringLiteral("Ablage")));
            }
            QFile file(source);
            // Copied only after the length was accepted, so a refused file leaves nothing in the
            // folder.
            if (!file.copy(*target)) {
                return SoundImportResult(SoundFileError::audioFile(file.errorString()));
            }
            entry.fileName = name;
            entry.duration = *duration;
            entry.loudnessGain.reset();
            return SoundImportResult(entry);
        }();
        QMetaObject::invokeMethod(
            this,
            [this, result = std::move(result), done = std::move(done)]() {
                done(result);
                // Measured once the caller has stored the entry.
                if (result.ok()) {
                    measureMissingLoudness();
                }
            },
            Qt::QueuedConnection);
    });
}

QFuture<SoundImportResult> SoundStore::addFile(const QString& source)
{
    // Held by a shared pointer because std::function needs a copyable callback and QPromise can
    // only be moved.
    auto promise = std::make_shared<QPromise<SoundImportResult>>();
    promise->start();
    const Announcement entry(QUuid::createUuid(), Announcement::suggestedNameForFile(source), Announcement::Kind::file);
    importFile(source, entry, [this, promise](const SoundImportResult& result) {
        if (result.ok()) {
            m_settings.add(*result);
            if (!save()) {
                // Not in the stored library: the copy would be lost at the
                // next start, so the import did not happen.
                m_settings.remove(result->id);
                // Works only after the entry has left m_settings; while it is there, the file
                // counts as referenced and stays.
                deleteFileIfUnreferenced(result->fileName);
                emit settingsChanged();
                promise->addResult(SoundImportResult(SoundFileError::notSaved()));
                promise->finish();
                return;
            }
            m_log(QStringLiteral("Ansage hinzugef\u00FCgt: %1 (%2)")
                      .arg(oneLine(result->name), Announcement::lengthText(result->duration)));
        }
        promise->addResult(result);
        promise->finish();
    });
    return promise->future();
}

// Creates the entry without text or audio. Its placeholder name is what SpeechAnnouncements later
// looks for when it names the entry after the spoken text.
Announcement SoundStore::addText(const PiperVoiceRef& voice)
{
    const Announcement entry(QUuid::createUuid(), Announcement::newName, Announcement::Kind::speech, {},
                             voice.identifier());
    m_settings.add(entry);
    save();
    return entry;
}

QFuture<std::optional<SoundFileError>> SoundStore::replaceWithFile(const QUuid& id, const QString& source)
{
    auto promise = std::make_shared<QPromise<std::optional<SoundFileError>>>();
    promise->start();
    const auto finish = [promise](std::optional<SoundFileError> error) {
        promise->addResult(std::move(error));
        promise->finish();
    };
    const auto old = m_settings.announcement(id);
    if (!old) {
        // An unknown entry ends without an error, which the caller sees the same way as success.
        finish(std::nullopt);
        return promise->future();
    }
    importFile(source, *old, [this, id, source, finish](const SoundImportResult& result) {
        if (!result.ok()) {
            finish(result.error());
            return;
        }
        // Changes made meanwhile win; a removed entry takes its new file along.
        const auto current = m_settings.announcement(id);
        if (!current) {
            deleteFileIfUnreferenced(result->fileName);
            finish(std::nullopt);
            return;
        }
        Announcement entry = *current;
        entry.fileName = result->fileName;
        entry.duration = result->duration;
        entry.loudnessGain.reset();
        // A name the user chose for a file entry is kept. An automatic name, or that of a spoken
        // text, no longer fits the new audio and is taken from the file.
        if (current->hasAutomaticName() || current->kind == Announcement::Kind::speech) {
            entry.name = Announcement::suggestedNameForFile(source);
        }
        entry.kind = Announcement::Kind::file;
        entry.text.clear();
        entry.voiceIdentifier.reset();
        entry.bundledResource.reset();
        m_settings.update(entry);
        if (!save()) {
            // The stored library still names the old audio: it stays.
            m_settings.update(*current);
            deleteFileIfUnreferenced(entry.fileName);
            emit settingsChanged();
            finish(SoundFileError::notSaved());
            return;
        }
        // Only now does the stored record no longer name the old audio.
        deleteFileIfUnreferenced(current->fileName);
        finish(std::nullopt);
    });
    return promise->future();
}

// A blank name or an unknown entry changes nothing and saves nothing. Trimming comes before
// cutting, so outer spaces do not use up the 60 characters.
void SoundStore::rename(const QUuid& id, const QString& name)
{
    const QString trimmed = UserText::trimmed(name);
    auto entry = m_settings.announcement(id);
    if (trimmed.isEmpty() || !entry) {
        return;
    }
    entry->name = UserText::firstCharacters(trimmed, maxNameLength);
    m_settings.update(*entry);
    save();
}

void SoundStore::remove(const QUuid& id)
{
    const auto removed = m_settings.remove(id);
    // The stored library may still name the file.
    if (save() && removed) {
        deleteFileIfUnreferenced(removed->fileName);
    }
}

// Call this after m_settings was changed, since it looks at the references in memory. Entries
// without a file are accepted and ignored.
void SoundStore::deleteFileIfUnreferenced(const std::optional<QString>& name)
{
    // Two entries may share one file; it goes only with the last of them.
    if (!name || m_settings.referencedFiles().contains(*name)) {
        return;
    }
    if (const auto path = resolve(*name)) {
        QFile::remove(*path);
    }
}
