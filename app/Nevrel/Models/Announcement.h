#pragma once

#include <QByteArray>
#include <QJsonValue>
#include <QString>
#include <QUuid>

#include <optional>

class JsonWriter;

// One entry of the sound library: an imported sound file or a text spoken
// into a file. Stored as a JSON object inside the sound settings record.
struct Announcement {
    enum class Kind { file, speech };

    QUuid id;
    QString name;
    Kind kind = Kind::speech;
    // What to speak (speech entries); empty for file entries.
    QString text;
    // "piper:<voice>#<speaker>" for speech of the speech program; any other
    // value is kept as it is and counts as no voice of ours.
    std::optional<QString> voiceIdentifier;
    // Base name of the audio inside the sound library folder.
    std::optional<QString> fileName;
    // Base name of a built-in recording in the application's resources.
    std::optional<QString> bundledResource;
    // Seconds; 0 when not measured.
    double duration = 0;
    // Linear gain to the common loudness; finite, in (0, 100), or absent.
    std::optional<double> loudnessGain;

    Announcement() = default;
    // Stores everything as given except a gain outside (0, 100), which is
    // dropped.
    Announcement(QUuid id, QString name, Kind kind, QString text = {},
                 std::optional<QString> voiceIdentifier = std::nullopt, std::optional<QString> fileName = std::nullopt,
                 std::optional<QString> bundledResource = std::nullopt, double duration = 0,
                 std::optional<double> loudnessGain = std::nullopt);

    static inline const QString newName = QStringLiteral("Neue Ansage");

    // The format of a file entry's audio: "WAV" for a wave file, else "MP3".
    QString fileFormat() const;
    // Tag in the settings window's list (the file format / "KI-STIMME").
    QString badge() const;
    // Tag in the popup's sound menu (the file format / "KI-Stimme").
    QString menuTag() const;
    bool usesBundledRecording() const { return bundledResource.has_value() && !fileName.has_value(); }
    // Whether the name was made by us, so a new text or file may rename it.
    bool hasAutomaticName() const;

    // First sentence of the text, at most 32 characters.
    static QString suggestedName(const QString& text);
    // The file's base name without its extension.
    static QString suggestedNameForFile(const QString& path);
    // "m:ss", or "–:–" for an unknown length.
    static QString lengthText(double seconds);

    static bool isAcceptableGain(double gain);
    // The last path component of a file name ("/" at the end ignored);
    // nothing when that is empty, "." or "..", so a stored name can never
    // lead out of the library folder.
    static std::optional<QString> plainFileName(const QString& stored);

    // Lenient reading: fails only when "id", "name" or "kind" is missing or
    // unreadable; every other field falls back to its default.
    static std::optional<Announcement> fromJson(const QJsonValue& value);
    void write(JsonWriter& writer) const;

    bool operator==(const Announcement&) const = default;
};
