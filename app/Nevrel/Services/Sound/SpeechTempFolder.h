#pragma once

#include <QDateTime>
#include <QString>

#include <optional>

// The private folder for the speech program's output files:
// "$XDG_RUNTIME_DIR/nevrel", mode 0700 and owned by the user, so no other
// user can read, replace or plant a file there. Files are created
// exclusively; the sweep deletes only our own leftovers inside it.
class SpeechTempFolder {
public:
    // Files of ours older than this are left over from an earlier run.
    static constexpr qint64 leftoverAgeSeconds = 340;

    // `runtimeDir`: the user's runtime folder ($XDG_RUNTIME_DIR).
    explicit SpeechTempFolder(QString runtimeDir);
    // From the environment; Qt's private fallback when it is not set.
    static SpeechTempFolder forUser();

    // Creates the folder when needed and checks it; nothing, with the reason
    // in `error`, when it is not a private folder of this user.
    std::optional<QString> ensure(QString* error = nullptr) const;
    // A new empty file "piper-<UUID>.wav" of mode 0600 in the folder.
    std::optional<QString> createOutputFile(QString* error = nullptr) const;
    // Deletes "piper-*.wav" files in the folder last changed before
    // `now` - 340 s; returns how many.
    int sweep(const QDateTime& now) const;

    QString path() const;

private:
    QString m_runtimeDir;
};
