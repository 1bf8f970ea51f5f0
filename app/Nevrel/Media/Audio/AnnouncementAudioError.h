#pragma once

#include <QString>

// An announcement's audio could not be read, converted or written. The
// detail is the system's description of the failure, or one of the words
// "leer" (no audio in the file) and "Format" (no usable sample layout).
class AnnouncementAudioError {
public:
    explicit AnnouncementAudioError(QString detail)
        : m_detail(std::move(detail))
    {
    }

    const QString& detail() const { return m_detail; }
    QString errorDescription() const
    {
        return QStringLiteral("Die Ansage konnte nicht gelesen werden (") + m_detail + QStringLiteral(").");
    }

    bool operator==(const AnnouncementAudioError&) const = default;

private:
    QString m_detail;
};
