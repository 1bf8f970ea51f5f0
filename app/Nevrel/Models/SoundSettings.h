#pragma once

#include "Models/Announcement.h"

#include <QByteArray>
#include <QList>
#include <QSet>
#include <QString>
#include <QUuid>

#include <optional>

// Everything the sound library stores: the announcements in display order,
// the chosen microphone and the two volumes.
struct SoundSettings {
    // Longest sound file the library accepts, seconds.
    static constexpr double maxFileDuration = 300;
    static constexpr double defaultVolume = 2.0 / 3.0;

    QList<Announcement> announcements = bundled();
    // Unique id of the input device; absent = the system's default input.
    std::optional<QString> microphoneUID;
    double talkVolume = defaultVolume;
    double announcementVolume = defaultVolume;

    SoundSettings() = default;
    // Volumes that are not finite become the default, the rest is clamped
    // to 0...1.
    SoundSettings(QList<Announcement> announcements, std::optional<QString> microphoneUID, double talkVolume,
                  double announcementVolume);

    static double sanitizedVolume(double volume);

    // Full volume is a linear gain of 1.5, the default volume 1.0.
    float talkGain() const { return static_cast<float>(talkVolume * 1.5); }
    float announcementGain() const { return static_cast<float>(announcementVolume * 1.5); }

    // The two built-in speech entries with their recordings.
    static const Announcement& bundledBinGleichDa();
    static const Announcement& bundledPaket();
    static const QList<Announcement>& bundled();

    std::optional<Announcement> announcement(const QUuid& id) const;
    void add(const Announcement& entry) { announcements.append(entry); }
    // Replaces the entry with the same id; nothing when there is none.
    void update(const Announcement& entry);
    // Drag and drop: `id` takes the place that `to` has now.
    void move(const QUuid& id, const QUuid& to);
    std::optional<Announcement> remove(const QUuid& id);
    // The file names that entries still name.
    QSet<QString> referencedFiles() const;

    // The built-in entry behind an entry's recording.
    static std::optional<Announcement> bundledOriginal(const Announcement& entry);
    // Whether the built-in recording still speaks `text`.
    static bool offersBundledVoice(const Announcement& entry, const QString& text);

    // Reads the stored document; nothing when it is not a JSON object.
    static std::optional<SoundSettings> fromJson(QByteArrayView bytes);
    // Nothing when a number cannot be written (not finite).
    std::optional<QByteArray> toJson() const;

    bool operator==(const SoundSettings&) const = default;

private:
    qsizetype indexOf(const QUuid& id) const;
};
