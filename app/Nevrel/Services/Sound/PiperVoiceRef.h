#pragma once

#include "Models/PiperVoice.h"

#include <QString>

#include <optional>

class PiperVoiceCatalog;

// One voice of the catalog and one of its speakers, as an announcement
// remembers it: "piper:<voice id>#<speaker>".
struct PiperVoiceRef {
    struct Resolved {
        PiperVoice voice;
        int speaker = 0;
    };

    static inline const QString prefix = QStringLiteral("piper:");

    QString voiceId;
    int speaker = 0;

    // A negative speaker is stored as 0.
    PiperVoiceRef(QString voiceId, int speaker);
    // The voice with its default speaker.
    explicit PiperVoiceRef(const PiperVoice& voice);

    // The catalog's default voice, speaker 0.
    static PiperVoiceRef standard();
    // Nothing for a text that is no reference of ours.
    static std::optional<PiperVoiceRef> fromIdentifier(const std::optional<QString>& identifier);

    QString identifier() const;
    // The catalog voice and a speaker it has (else its default speaker).
    std::optional<Resolved> resolved(const PiperVoiceCatalog& catalog) const;
    std::optional<PiperVoiceRef> normalized(const PiperVoiceCatalog& catalog) const;
    // "Name · Qualität[ · Sprecher]", or "Unbekannte Stimme".
    QString label(const PiperVoiceCatalog& catalog) const;

    bool operator==(const PiperVoiceRef&) const = default;
};

size_t qHash(const PiperVoiceRef& ref, size_t seed = 0) noexcept;
