#pragma once

#include "Models/Announcement.h"
#include "Models/PiperVoice.h"
#include "Services/Sound/PiperVoiceRef.h"

#include <QList>
#include <QString>

#include <optional>

class PiperVoiceCatalog;

// The voice a speech announcement is spoken with, and the announcement
// editor's choices around it.
class AnnouncementVoice {
public:
    enum class Kind {
        piper, // rendered with `reference`
        bundledRecording, // still plays its built-in recording
        legacyMacOS, // rendered audio whose voice is no reference of ours
        none, // nothing to show
    };

    Kind kind = Kind::none;
    std::optional<PiperVoiceRef> reference;

    static AnnouncementVoice of(const Announcement& entry);

    // The voice preselected when the editor opens the entry.
    static PiperVoiceRef initialSelection(const Announcement& entry, const PiperVoiceRef& fallback,
                                          const PiperVoiceCatalog& catalog);
    // The voice for a new speech entry: the most used installed one.
    static PiperVoiceRef preferred(const QList<Announcement>& announcements, const QList<PiperVoice>& installed,
                                   const PiperVoiceCatalog& catalog);
    // The hint under an entry whose voice is gone.
    static std::optional<QString> note(const Announcement& entry, const PiperVoiceCatalog& catalog);
    // Whether the editor's apply action is enabled.
    static bool canApply(const Announcement& entry, const QString& text, const PiperVoiceRef& selection,
                         const PiperVoiceCatalog& catalog);

    bool operator==(const AnnouncementVoice&) const = default;
};
