#pragma once

#include "Media/Audio/AnnouncementAudioError.h"

#include <QString>

// Why a sound file could not become the audio of an announcement. The
// texts are those of the talkback errors for unreadable and too long files.
class SoundFileError {
public:
    enum class Kind {
        audioFile, // unreadable, empty ("leer"), no place in the folder ("Ablage"), copy failed
        fileTooLong, // longer than 5 minutes
        notSaved, // the library's record could not be written
    };

    static SoundFileError audioFile(QString detail) { return SoundFileError(Kind::audioFile, std::move(detail)); }
    static SoundFileError fileTooLong() { return SoundFileError(Kind::fileTooLong); }
    static SoundFileError notSaved() { return SoundFileError(Kind::notSaved); }
    static SoundFileError from(const AnnouncementAudioError& error) { return audioFile(error.detail()); }

    Kind kind() const { return m_kind; }
    const QString& detail() const { return m_detail; }
    QString errorDescription() const
    {
        if (m_kind == Kind::fileTooLong) {
            return QStringLiteral("Die Datei ist l\u00E4nger als 5 Minuten.");
        }
        if (m_kind == Kind::notSaved) {
            return QStringLiteral("Die Tonbibliothek konnte nicht gespeichert werden.");
        }
        return AnnouncementAudioError(m_detail).errorDescription();
    }

    bool operator==(const SoundFileError&) const = default;

private:
    explicit SoundFileError(Kind kind, QString detail = {})
        : m_kind(kind)
        , m_detail(std::move(detail))
    {
    }

    Kind m_kind;
    QString m_detail;
};
