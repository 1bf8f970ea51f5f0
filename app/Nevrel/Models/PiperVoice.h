#pragma once

#include "Models/PiperQuality.h"
#include "Models/VoiceFile.h"
#include "Models/VoiceLicense.h"

#include <QString>
#include <QStringList>

#include <optional>

// `unavailable`: not downloaded, and the catalog cannot install it.
enum class VoiceAvailability { downloaded, notDownloaded, unavailable };

// One German voice of the speech program, as the catalog lists it.
struct PiperVoice {
    QString id;
    QString name;
    PiperQuality quality = PiperQuality::medium;
    // Hz of the audio the voice produces.
    int sampleRate = 0;
    VoiceFile model;
    VoiceFile config;
    VoiceLicense license;
    // By speaker index; empty for single-speaker voices.
    QStringList speakerNames;
    int speakerCount = 1;
    int defaultSpeaker = 0;

    PiperVoice() = default;
    // Without a count the speakers are the names, and one when there are none.
    PiperVoice(QString id, QString name, PiperQuality quality, int sampleRate, VoiceFile model, VoiceFile config,
               VoiceLicense license, QStringList speakerNames, std::optional<int> speakerCount = std::nullopt,
               int defaultSpeaker = 0);

    bool isMultiSpeaker() const { return speakerCount > 1; }
    qint64 downloadSize() const { return model.size + config.size; }
    // Name · quality label.
    QString label() const;
    // The speaker's name, "Sprecher <n>" beyond the names; nothing for
    // single-speaker voices and indices out of range.
    std::optional<QString> speakerLabel(int index) const;

    // Download size in whole megabytes (at least 1), "63 MB".
    QString sizeText() const;
    QString menuTitle(VoiceAvailability availability) const;
    QString progressText(qint64 received) const;
    QString licenseText() const;
    // `isStandard`: whether this is the catalog's default voice.
    QString downloadHint(bool isStandard) const;

    bool operator==(const PiperVoice&) const = default;
};
