#pragma once

#include "Models/SoundSettings.h"
#include "Services/Sound/SoundImportResult.h"
#include "Services/Sound/SoundResources.h"
#include "Services/Sound/TalkbackLogWriter.h"

#include <QDateTime>
#include <QFuture>
#include <QObject>
#include <QSet>
#include <QString>
#include <QThreadPool>
#include <QUuid>

#include <functional>
#include <optional>

class UserDefaults;
struct PiperVoiceRef;

// The sound library: the announcements, the chosen microphone and the two
// volumes in one record stored under "nevrel.sound", and the announcements'
// audio files in one folder ("$XDG_DATA_HOME/nevrel/sounds"). Files are
// named by fresh UUIDs, never by user input, and every file operation stays
// inside the folder. A record that cannot be read is kept aside, and the
// folder is then never cleaned; files found without any record (a removed or
// damaged settings file) are moved into a dated folder beside it, never
// deleted. A record that cannot be written is reported to the caller, and no
// file it still names is deleted. Main thread; decoding and loudness run on
// the store's own workers.
class SoundStore : public QObject {
    Q_OBJECT
public:
    static inline const QString recordKey = QStringLiteral("nevrel.sound");
    static inline const QString backupKey = QStringLiteral("nevrel.sound.corrupt-backup");
    static inline const QString gongSeededKey = QStringLiteral("nevrel.sound.gongSeeded");

    // The application's own chime (the sound of a new popup), the running
    // application's `gongSource`.
    static inline const QString builtInChime = QStringLiteral(":/sounds/popup-chime.wav");

    // `gongSource`: a chime, copied once into the library as "Gong".
    SoundStore(UserDefaults& defaults, QString folder, SoundResources resources, std::optional<QString> gongSource,
               TalkbackLogWriter log, QObject* parent = nullptr);
    ~SoundStore() override;

    // "$XDG_DATA_HOME/nevrel/sounds".
    static QString defaultFolder();

    const SoundSettings& settings() const { return m_settings; }
    // Replaces the record and saves it; false when it could not be written.
    bool setSettings(const SoundSettings& settings);
    const QString& folder() const { return m_folder; }
    bool loadFailed() const { return m_loadFailed; }

    // The file to play: the library's file when the entry names one (none
    // when it is missing), else the built-in recording.
    std::optional<QString> audioPath(const Announcement& entry) const;

    // Reading the file's length and copying it run on a worker.
    QFuture<SoundImportResult> addFile(const QString& source);
    Announcement addText(const PiperVoiceRef& voice);
    // Gives an entry new imported audio; nothing when there is no such entry.
    QFuture<std::optional<SoundFileError>> replaceWithFile(const QUuid& id, const QString& source);
    // A trimmed name of at most 60 characters.
    void rename(const QUuid& id, const QString& name);
    void remove(const QUuid& id);
    // Stores a measured gain unless the audio was replaced meanwhile.
    void recordLoudness(std::optional<float> gain, const QUuid& id, const std::optional<QString>& fileName);
    // Measures, in the background, every entry without a gain.
    void measureMissingLoudness();

    // The file name inside the folder, or nothing when it would lead out.
    std::optional<QString> resolve(const QString& name) const;
    // A fresh UUID name with the extension.
    static QString newFileName(const QString& extension);
    // Deletes a library file no entry names any more.
    void deleteFileIfUnreferenced(const std::optional<QString>& name);

    // Where files found without a record are kept: beside the folder, named
    // by the time they were moved ("<folder>-aside-yyyyMMdd-HHmmss").
    static QString asideFolder(const QString& folder, const QDateTime& when);

signals:
    void settingsChanged();

private:
    bool save();
    // Copies the file into the folder under a new name; `done` runs here.
    void importFile(const QString& source, Announcement entry, std::function<void(SoundImportResult)> done);
    void removeUnreferencedFiles();
    // Files in the folder while no record exists are not ours to delete.
    void setAsideFilesWithoutRecord();
    void seedGongIfNeeded();

    UserDefaults& m_defaults;
    QString m_folder;
    SoundResources m_resources;
    std::optional<QString> m_gongSource;
    TalkbackLogWriter m_log;
    SoundSettings m_settings;
    bool m_loadFailed = false;
    QSet<QString> m_failedLoudness;
    QSet<QUuid> m_measuring;
    QThreadPool m_workers;
};
