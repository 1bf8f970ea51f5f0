#include "Services/Sound/AnnouncementVoice.h"

#include "Models/UserText.h"
#include "Services/Sound/PiperCommand.h"
#include "Services/Sound/PiperVoiceCatalog.h"

#include <QHash>

#include <map>

namespace {

// Speaker kept when the voice has it, else the voice's default, at least 0.
int normalizedSpeaker(const PiperVoice& voice, int speaker)
{
    return std::max(0, speaker < voice.speakerCount ? speaker : voice.defaultSpeaker);
}

} // namespace

AnnouncementVoice AnnouncementVoice::of(const Announcement& entry)
{
    if (entry.kind == Announcement::Kind::file) {
        return {Kind::none, std::nullopt};
    }
    if (entry.usesBundledRecording()) {
        return {Kind::bundledRecording, std::nullopt};
    }
    const auto reference = PiperVoiceRef::fromIdentifier(entry.voiceIdentifier);
    if (!reference) {
        return {entry.fileName ? Kind::legacyMacOS : Kind::none, std::nullopt};
    }
    if (!entry.fileName) {
        return {Kind::none, std::nullopt};
    }
    return {Kind::piper, reference};
}

PiperVoiceRef AnnouncementVoice::initialSelection(const Announcement& entry, const PiperVoiceRef& fallback,
                                                  const PiperVoiceCatalog& catalog)
{
    if (const auto reference = PiperVoiceRef::fromIdentifier(entry.voiceIdentifier)) {
        if (const auto voice = catalog.voice(reference->voiceId)) {
            return PiperVoiceRef(voice->id, normalizedSpeaker(*voice, reference->speaker));
        }
    }
    if (entry.usesBundledRecording()) {
        return PiperVoiceRef::standard();
    }
    return fallback;
}

PiperVoiceRef AnnouncementVoice::preferred(const QList<Announcement>& announcements, const QList<PiperVoice>& installed,
                                           const PiperVoiceCatalog& catalog)
{
    if (installed.isEmpty()) {
        return PiperVoiceRef::standard();
    }
    QHash<QString, qsizetype> position;
    for (qsizetype i = 0; i < installed.size(); ++i) {
        position.insert(installed[i].id, i);
    }
    // Keyed by (place in `installed`, speaker), so the first entry of the
    // highest count is the tie winner.
    std::map<std::pair<qsizetype, int>, int> uses;
    for (const Announcement& entry : announcements) {
        if (entry.kind != Announcement::Kind::speech || !entry.fileName || !entry.voiceIdentifier) {
            continue;
        }
        const auto reference = PiperVoiceRef::fromIdentifier(entry.voiceIdentifier);
        if (!reference) {
            continue;
        }
        const auto voice = catalog.voice(reference->voiceId);
        if (!voice || !position.contains(voice->id)) {
            continue;
        }
        ++uses[{position.value(voice->id), normalizedSpeaker(*voice, reference->speaker)}];
    }
    if (uses.empty()) {
        const PiperVoice& first = installed.first();
        return PiperVoiceRef(first.id, std::max(0, first.defaultSpeaker));
    }
    auto best = uses.begin();
    for (auto it = uses.begin(); it != uses.end(); ++it) {
        if (it->second > best->second) {
            best = it;
        }
    }
    return PiperVoiceRef(installed[best->first.first].id, best->first.second);
}

std::optional<QString> AnnouncementVoice::note(const Announcement& entry, const PiperVoiceCatalog& catalog)
{
    if (entry.kind != Announcement::Kind::speech || entry.usesBundledRecording() || !entry.fileName) {
        return std::nullopt;
    }
    const auto reference = PiperVoiceRef::fromIdentifier(entry.voiceIdentifier);
    if (!reference) {
        return QStringLiteral("Alte Systemstimme \u2013 mit \u201E\u00DCbernehmen\u201C neu erzeugen");
    }
    if (!catalog.voice(reference->voiceId)) {
        return QStringLiteral("Diese Stimme gibt es nicht mehr \u2013 mit \u201E\u00DCbernehmen\u201C neu erzeugen");
    }
    return std::nullopt;
}

bool AnnouncementVoice::canApply(const Announcement& entry, const QString& text, const PiperVoiceRef& selection,
                                 const PiperVoiceCatalog& catalog)
{
    const QString trimmed = UserText::trimmed(text);
    if (trimmed.isEmpty() || UserText::characterCount(trimmed) > PiperCommand::maxTextLength) {
        return false;
    }
    const auto selected = catalog.voice(selection.voiceId);
    if (!selected) {
        return false;
    }
    if (entry.kind == Announcement::Kind::file || entry.text != trimmed) {
        return true;
    }
    const AnnouncementVoice current = of(entry);
    switch (current.kind) {
    case Kind::bundledRecording:
        return !(selection.voiceId == PiperVoiceCatalog::defaultVoiceId && selection.speaker == 0);
    case Kind::legacyMacOS:
    case Kind::none:
        return true;
    case Kind::piper:
        break;
    }
    const auto currentVoice = catalog.voice(current.reference->voiceId);
    if (!currentVoice || currentVoice->id != selected->id) {
        return true;
    }
    return normalizedSpeaker(*currentVoice, current.reference->speaker) !=
           normalizedSpeaker(*selected, selection.speaker);
}
