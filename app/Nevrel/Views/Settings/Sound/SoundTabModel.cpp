/*
 * Keeps the selection and the unsaved drafts of the sound page and answers its questions from the
 * stores. Most getters compute their answer afresh on each call, so a bare changed() is enough to
 * make the page read everything again. select() is the hinge: it loads the drafts from a stored
 * entry and clears the message. Edits touch only the drafts, until apply() or replaceWithFile()
 * hands work to a store and then selects the entry anew. Those operations finish later, so their
 * handlers carry the entry's id and compare it with the selection of that moment.
 */
#include "Views/Settings/Sound/SoundTabModel.h"

#include "Media/Audio/AnnouncementAudio.h"
#include "Models/UserText.h"
#include "Services/Sound/AnnouncementVoice.h"
#include "Services/Sound/MicrophoneCapture.h"
#include "Services/Sound/PiperCommand.h"
#include "Services/Sound/PiperVoiceCatalog.h"
#include "Services/Sound/PreviewPlayer.h"
#include "Services/Sound/SoundFileError.h"
#include "Services/Sound/SoundStore.h"
#include "Views/Settings/Sound/SoundVoices.h"

#include <algorithm>
#include <cmath>

// The services are held as references and must outlive this object. The draft voice starts as the
// standard one, so the voice getters have something to look up before the first select().
SoundTabModel::SoundTabModel(Services services, QObject* parent)
    : QObject(parent)
    , m_services(services)
    , m_draftVoice(PiperVoiceRef::standard())
{
    // Nothing from the services is copied on these signals. They are passed on as changed(), and
    // the page asks the getters again.
    connect(&services.store, &SoundStore::settingsChanged, this, &SoundTabModel::changed);
    connect(&services.preview, &PreviewPlayer::playingIdChanged, this, &SoundTabModel::changed);
    connect(&services.voices, &SoundVoices::changed, this, &SoundTabModel::changed);
}

void SoundTabModel::appear()
{
    // A snapshot: microphoneOptions() and microphone() work from this list, so a device plugged in
    // later shows up at the next appear().
    m_devices = m_services.microphone.inputDevices();
    m_services.voices.refresh();
    // Asks selected(), not m_selectedId, because a remembered id may belong to an entry that is
    // gone. A selection that still exists is left alone, and its drafts with it.
    if (!selected()) {
        const QList<Announcement> entries = library();
        select(entries.isEmpty() ? std::nullopt : std::optional<Announcement>(entries.first()));
    }
    // Needed even though select() emits too: with a kept selection this is the signal that
    // announces the new device list.
    emit changed();
}

// Loads all drafts from the entry and drops the message. Selecting the same entry again therefore
// discards unsaved edits, which apply() and replaceWithFile() use to show what was stored. Without
// an entry the drafts become an empty speech text with the proposed voice.
void SoundTabModel::select(const std::optional<Announcement>& entry)
{
    // Only the id is kept. selected() looks the entry up each time, so a rename or new audio is
    // seen without updating a copy here.
    m_selectedId = entry ? std::optional<QUuid>(entry->id) : std::nullopt;
    m_errorText.reset();
    m_draftKind = entry ? entry->kind : Announcement::Kind::speech;
    // A spoken entry without audio cannot be spoken here: offered as a file.
    // One with audio (its own or a built-in recording) stays what it is.
    if (entry && entry->kind == Announcement::Kind::speech && !entry->fileName && !entry->usesBundledRecording() &&
        !speechPossible()) {
        m_draftKind = Announcement::Kind::file;
    }
    m_draftText = entry ? entry->text : QString();
    // The proposal depends on the library and the installed voices of this moment, so it is worked
    // out at each selection and not kept.
    const PiperVoiceRef proposal =
        AnnouncementVoice::preferred(library(), m_services.voices.downloadedVoices(), m_services.catalog);
    m_draftVoice = entry ? AnnouncementVoice::initialSelection(*entry, proposal, m_services.catalog) : proposal;
    emit changed();
}

// If the store gives no entry for the id, the selection is cleared.
void SoundTabModel::selectId(const QUuid& id)
{
    select(m_services.store.settings().announcement(id));
}

QList<Announcement> SoundTabModel::library() const
{
    return m_services.store.settings().announcements;
}

std::optional<Announcement> SoundTabModel::selected() const
{
    return m_selectedId ? m_services.store.settings().announcement(*m_selectedId) : std::nullopt;
}

void SoundTabModel::addText()
{
    const PiperVoiceRef voice =
        AnnouncementVoice::preferred(library(), m_services.voices.downloadedVoices(), m_services.catalog);
    select(m_services.store.addText(voice));
}

void SoundTabModel::addFile(const QString& path)
{
    // A finished import takes over the selection, whatever was selected meanwhile. A failed one
    // leaves selection and drafts as they are and only sets the message.
    m_services.store.addFile(path).then(this, [this](const SoundImportResult& result) {
        if (result.ok()) {
            select(result.value());
        } else {
            setError(result.error().errorDescription());
        }
    });
}

// Works as a switch: called for the entry that is playing, it stops; for any other it finds the
// file, loads it and plays it. Each of the three steps can fail, and each failure ends here with
// its own message.
void SoundTabModel::togglePreview(const Announcement& entry)
{
    if (isPreviewing(entry.id)) {
        m_services.preview.stop();
        return;
    }
    const std::optional<QString> path = m_services.store.audioPath(entry);
    if (!path) {
        setError(SoundFileError::audioFile(QStringLiteral("Datei fehlt")).errorDescription());
        return;
    }
    const auto buffer = AnnouncementAudio::load(*path);
    if (!buffer) {
        setError(buffer.error().errorDescription());
        return;
    }
    // play() gives back a reason only on failure; an empty optional means there is nothing to
    // report.
    if (const std::optional<QString> failed = m_services.preview.play(*buffer, entry.id)) {
        setError(previewFailedText(*failed));
    }
}

QString SoundTabModel::previewFailedText(const QString& reason)
{
    // Closes the reason with one full stop: "Gerät belegt" and "Gerät belegt. " both end as "Gerät
    // belegt.".
    QString text = reason.trimmed();
    if (!text.endsWith(QLatin1Char('.'))) {
        text += QLatin1Char('.');
    }
    return QStringLiteral("Probehören nicht möglich: ") + text;
}

bool SoundTabModel::isPreviewing(const QUuid& id) const
{
    return m_services.preview.playingId() == id;
}

QString SoundTabModel::previewButtonName(const Announcement& entry) const
{
    return (isPreviewing(entry.id) ? QStringLiteral("Probehören beenden: ") : QStringLiteral("Probehören: ")) +
           entry.name;
}

void SoundTabModel::rename(const QUuid& id, const QString& name)
{
    m_services.store.rename(id, name);
}

void SoundTabModel::remove(const QUuid& id)
{
    // Stopped before the entry goes, while the row that could stop it still exists.
    if (isPreviewing(id)) {
        m_services.preview.stop();
    }
    m_services.store.remove(id);
    // Only the removal of the selected entry moves the selection, to the first one left or to
    // none. Removing another row keeps the drafts being edited.
    if (m_selectedId == id) {
        const QList<Announcement> entries = library();
        select(entries.isEmpty() ? std::nullopt : std::optional<Announcement>(entries.first()));
    }
}

void SoundTabModel::beginDrag(const QUuid& id)
{
    m_draggingId = id;
}

// The reordering happens while the drag is still moving: each row entered shifts the dragged entry
// and stores the new order, so the list follows the pointer.
void SoundTabModel::dropEntered(const QUuid& target)
{
    // Without a drag begun in this list there is nothing to move, and a row entered by itself
    // keeps its place.
    if (!m_draggingId || *m_draggingId == target) {
        return;
    }
    SoundSettings settings = m_services.store.settings();
    settings.move(*m_draggingId, target);
    // move() works on a copy. The store is written only when the order really differs, so hovering
    // causes no needless saves and signals.
    if (settings.announcements != m_services.store.settings().announcements) {
        m_services.store.setSettings(settings);
    }
}

// The order was already stored by dropEntered(), so the drop only ends the drag and reports itself
// as accepted.
bool SoundTabModel::performDrop()
{
    m_draggingId.reset();
    return true;
}

// A drag that ends outside the rows, or carries a foreign text, leaves no
// stale id behind that a later foreign drop could move.
void SoundTabModel::endDrag()
{
    m_draggingId.reset();
}

// Changes what the editor shows; the stored entry keeps its kind.
void SoundTabModel::setDraftKind(Announcement::Kind kind)
{
    m_draftKind = kind;
    emit changed();
}

void SoundTabModel::setDraftText(const QString& text)
{
    m_draftText = text;
    emit changed();
}

// Used for listening and for the test on empty text. Length check and apply() work on the
// untrimmed draft.
QString SoundTabModel::trimmedDraft() const
{
    return UserText::trimmed(m_draftText);
}

QString SoundTabModel::lengthText() const
{
    return PiperCommand::lengthText(m_draftText);
}

bool SoundTabModel::isTextTooLong() const
{
    return PiperCommand::isTooLong(m_draftText);
}

// A recording is asked for first and passes without the other conditions: it needs no voice and no
// rendering, so neither m_busy nor the text length matters. For speech all four conditions must
// hold.
bool SoundTabModel::canListen() const
{
    if (listensToRecording()) {
        return true;
    }
    return !m_busy && canSpeak() && !trimmedDraft().isEmpty() && !isTextTooLong();
}

bool SoundTabModel::listensToRecording() const
{
    // Where nothing can be spoken, the unchanged text of an entry with
    // audio (a built-in recording, say) is heard from that audio.
    const std::optional<Announcement> entry = selected();
    // As soon as the text is edited this turns false, because the recording no longer says what
    // the editor shows. canListen() then fails too, since canSpeak() is false here.
    return entry && !canSpeak() && entry->kind == Announcement::Kind::speech &&
           (entry->fileName || entry->usesBundledRecording()) && trimmedDraft() == entry->text.trimmed();
}

// Page state is checked here, while AnnouncementVoice judges whether text and voice can be applied
// to the entry.
bool SoundTabModel::canApply() const
{
    const std::optional<Announcement> entry = selected();
    return !m_busy && canSpeak() && entry &&
           AnnouncementVoice::canApply(*entry, m_draftText, m_draftVoice, m_services.catalog);
}

// Asks about the draft voice only, whereas speechPossible() asks about the whole catalog. A voice
// that is still downloading or not yet downloaded counts as able to speak.
bool SoundTabModel::canSpeak() const
{
    if (!m_services.voices.hasSpeechProgram()) {
        return false;
    }
    const VoiceState state = voiceState();
    return state != VoiceState::none && state != VoiceState::notInstallable;
}

bool SoundTabModel::speechPossible() const
{
    if (!m_services.voices.hasSpeechProgram()) {
        return false;
    }
    const QSet<QString> installed = m_services.voices.downloadedIds();
    for (const PiperVoice& voice : m_services.catalog.menuOrder()) {
        // An installed voice counts even when the catalog cannot install it again.
        if (installed.contains(voice.id) || m_services.catalog.isInstallable(voice)) {
            return true;
        }
    }
    return false;
}

std::optional<QString> SoundTabModel::speechUnavailableText() const
{
    // Said for the person at the desk: what is missing and what to do now,
    // with the folder named as it lies beside the program wherever that is.
    if (!m_services.voices.hasSpeechProgram()) {
        return QStringLiteral("Ansagen aus Text brauchen die Sprachausgabe Piper, und die ist in dieser Installation "
                              "nicht dabei. Bis dahin gehen nur MP3-Dateien. Wer Nevrel eingerichtet hat, kann "
                              "Piper nachinstallieren: in den Ordner \u201Elib/nevrel/piper\u201C neben dem Ordner "
                              "\u201Ebin\u201C, in dem das Programm liegt.");
    }
    // The program was checked first, since without it no other voice would help. Here the advice
    // depends on the rest of the catalog: another voice if one can speak, otherwise MP3 files.
    if (voiceState() == VoiceState::notInstallable) {
        return QStringLiteral("Diese Stimme kann nicht geladen werden: Diese Installation kennt f\u00FCr sie keine "
                              "Quelle zum Herunterladen. ") +
               (speechPossible() ? QStringLiteral("W\u00E4hle eine andere Stimme.")
                                 : QStringLiteral("Bis dahin gehen nur MP3-Dateien."));
    }
    return std::nullopt;
}

std::optional<QString> SoundTabModel::textAnnouncementUnavailableText() const
{
    if (speechPossible()) {
        return std::nullopt;
    }
    if (!m_services.voices.hasSpeechProgram()) {
        return QStringLiteral("Ansagen aus Text brauchen die Sprachausgabe Piper; sie ist nicht installiert.");
    }
    // Reached only with the speech program present, so the missing piece must be a voice.
    return QStringLiteral("Ansagen aus Text brauchen eine Stimme; der Stimmenkatalog nennt keine, die sich laden "
                          "lässt.");
}

QList<Announcement::Kind> SoundTabModel::kindOptions() const
{
    const std::optional<Announcement> entry = selected();
    // Same condition as in select(): such an entry keeps the draft kind speech there, so speech
    // has to be among the options here as well.
    const bool spokenWithAudio =
        entry && entry->kind == Announcement::Kind::speech && (entry->fileName || entry->usesBundledRecording());
    if (!speechPossible() && !spokenWithAudio) {
        return {Announcement::Kind::file};
    }
    return {Announcement::Kind::file, Announcement::Kind::speech};
}

QList<SoundTabModel::Option> SoundTabModel::voiceOptions() const
{
    const QSet<QString> installed = m_services.voices.downloadedIds();
    QList<Option> options;
    for (const PiperVoice& voice : m_services.catalog.menuOrder()) {
        // Installed is tested before installable, so a voice already on disk is never shown as
        // unavailable.
        const VoiceAvailability availability = installed.contains(voice.id) ? VoiceAvailability::downloaded
                                               : m_services.catalog.isInstallable(voice)
                                                   ? VoiceAvailability::notDownloaded
                                                   : VoiceAvailability::unavailable;
        options.append({voice.id, voice.menuTitle(availability)});
    }
    return options;
}

QList<SoundTabModel::Option> SoundTabModel::speakerOptions() const
{
    QList<Option> options;
    const std::optional<PiperVoice> voice = draftCatalogVoice();
    if (!voice || voice->speakerCount < 2) {
        return options;
    }
    for (int index = 0; index < voice->speakerCount; ++index) {
        // The value is the index from 0, the fallback title counts from 1: index 0 without a label
        // reads "Sprecher 1".
        options.append({QString::number(index),
                        voice->speakerLabel(index).value_or(QStringLiteral("Sprecher %1").arg(index + 1))});
    }
    return options;
}

// An id outside the catalog changes nothing. The speaker goes back to the new voice's default,
// because an index from the previous voice would mean a different speaker or none; a negative
// default becomes 0.
void SoundTabModel::setVoiceSelection(const QString& id)
{
    const std::optional<PiperVoice> voice = m_services.catalog.voice(id);
    if (!voice) {
        return;
    }
    m_draftVoice = PiperVoiceRef(voice->id, std::max(voice->defaultSpeaker, 0));
    emit changed();
}

// Gives an index that speakerOptions() can show. With draft speaker 7 and a voice of 4 speakers
// the default speaker is returned; the draft itself is not changed.
int SoundTabModel::speakerSelection() const
{
    const std::optional<PiperVoice> voice = draftCatalogVoice();
    if (!voice) {
        return 0;
    }
    if (m_draftVoice.speaker >= 0 && m_draftVoice.speaker < voice->speakerCount) {
        return m_draftVoice.speaker;
    }
    return voice->defaultSpeaker;
}

// A negative index, such as the -1 Qt uses for "nothing chosen", becomes 0. There is no upper
// limit here; speakerSelection() deals with an index beyond the voice's speakers.
void SoundTabModel::setSpeakerSelection(int index)
{
    m_draftVoice = PiperVoiceRef(m_draftVoice.voiceId, std::max(index, 0));
    emit changed();
}

std::optional<PiperVoice> SoundTabModel::draftCatalogVoice() const
{
    return m_services.catalog.voice(m_draftVoice.voiceId);
}

SoundTabModel::VoiceState SoundTabModel::voiceState() const
{
    const std::optional<PiperVoice> voice = draftCatalogVoice();
    if (!voice) {
        return VoiceState::none;
    }
    // Tested before the installed voices, so a running download shows its progress and "Abbrechen"
    // whatever is already on disk.
    if (m_services.voices.downloads().contains(voice->id)) {
        return VoiceState::downloading;
    }
    if (m_services.voices.downloadedIds().contains(voice->id)) {
        return VoiceState::downloaded;
    }
    return m_services.catalog.isInstallable(*voice) ? VoiceState::notDownloaded : VoiceState::notInstallable;
}

QString SoundTabModel::downloadHint() const
{
    const std::optional<PiperVoice> voice = draftCatalogVoice();
    return voice ? voice->downloadHint(voice->id == m_services.catalog.defaultVoice().id) : QString();
}

double SoundTabModel::progressFraction(const PiperVoice& voice, qint64 received)
{
    // The total covers both files of the voice and is at least 1, so sizes of 0 cannot cause a
    // division by zero. For sizes 900 and 100, 250 bytes received give 0.25; more than 1000 stay
    // at 1.
    const qint64 total = std::max<qint64>(voice.model.size + voice.config.size, 1);
    return std::clamp(static_cast<double>(received) / static_cast<double>(total), 0.0, 1.0);
}

QString SoundTabModel::percentText(double fraction)
{
    // 0.125 becomes 12.5, is rounded to 13 and reads "13 Prozent". The cast keeps decimals out of
    // the text.
    return QStringLiteral("%1 Prozent").arg(static_cast<qint64>(std::round(fraction * 100)));
}

double SoundTabModel::downloadFraction() const
{
    const std::optional<PiperVoice> voice = draftCatalogVoice();
    // value() gives 0 for an id that is not in the hash, so without a running download the
    // fraction is 0.
    return voice ? progressFraction(*voice, m_services.voices.downloads().value(voice->id)) : 0;
}

QString SoundTabModel::downloadPercentText() const
{
    return percentText(downloadFraction());
}

QString SoundTabModel::downloadProgressText() const
{
    const std::optional<PiperVoice> voice = draftCatalogVoice();
    return voice ? voice->progressText(m_services.voices.downloads().value(voice->id)) : QString();
}

std::optional<QString> SoundTabModel::note() const
{
    const std::optional<Announcement> entry = selected();
    return entry ? AnnouncementVoice::note(*entry, m_services.catalog) : std::nullopt;
}

// A spoken entry counts as having no file here, even when it has audio of its own.
QString SoundTabModel::fileStateText() const
{
    const std::optional<Announcement> entry = selected();
    if (!entry || entry->kind == Announcement::Kind::speech) {
        return noFileText;
    }
    return QStringLiteral("MP3-Datei · ") + Announcement::lengthText(entry->duration);
}

// Goes by the stored kind, not the draft kind: switching the editor to MP3 is not enough, a file
// must have been stored.
bool SoundTabModel::canListenToFile() const
{
    const std::optional<Announcement> entry = selected();
    return entry && entry->kind == Announcement::Kind::file;
}

// Continuations run on this object's thread and are dropped when it goes away.
void SoundTabModel::listen()
{
    const std::optional<Announcement> entry = selected();
    if (!entry || !canListen()) {
        return;
    }
    // Plays at once from stored audio, so the busy state below is not needed.
    if (listensToRecording()) {
        togglePreview(*entry);
        return;
    }
    // Set before the request starts, so the handler that resets it cannot come first. While it is
    // set, apply(), download() and another spoken listen() are refused.
    m_busy = true;
    m_errorText.reset();
    emit changed();
    const QUuid id = entry->id;
    m_services.voices.previewBuffer(trimmedDraft(), m_draftVoice)
        .then(this, [this, id](const SpeechApplyResult& result) {
            // A result can be ok and still carry no buffer; then nothing plays and no message
            // appears. The sound plays under the id from the start of the request, so
            // isPreviewing() marks the right row even if the selection has moved.
            if (result.ok() && result.value()) {
                if (const std::optional<QString> failed = m_services.preview.play(*result.value(), id)) {
                    m_errorText = previewFailedText(*failed);
                }
            } else if (!result.ok() && !result.error().isCancelled() && isStillSelected(id)) {
                m_errorText = result.error().errorDescription();
            }
            // Every branch above leads here, a cancelled request included; otherwise the editor
            // would stay blocked.
            m_busy = false;
            emit changed();
        });
}

void SoundTabModel::apply()
{
    const std::optional<Announcement> entry = selected();
    if (!entry || !canApply()) {
        return;
    }
    m_busy = true;
    m_errorText.reset();
    emit changed();
    const QUuid id = entry->id;
    m_services.voices.applySpeech(id, m_draftText, m_draftVoice)
        .then(this, [this, id](const SpeechApplyResult& result) {
            // Without this check a late result would pull the selection back and overwrite the
            // drafts of the entry the user has moved on to.
            if (isStillSelected(id)) {
                if (result.ok()) {
                    // Read again from the store, because the copy taken before the request does
                    // not have the new audio.
                    select(m_services.store.settings().announcement(id));
                } else if (!result.error().isCancelled()) {
                    m_errorText = result.error().errorDescription();
                }
            }
            m_busy = false;
            // select() has already emitted while m_busy was still set, so the page needs this
            // signal to enable its buttons again.
            emit changed();
        });
}

// Leaves m_busy alone, so editing goes on during the download. Progress comes from voiceState()
// and downloadFraction(), which read the running downloads.
void SoundTabModel::download()
{
    const std::optional<Announcement> entry = selected();
    const std::optional<PiperVoice> voice = draftCatalogVoice();
    if (!entry || !voice || !canDownload()) {
        return;
    }
    setError(std::nullopt);
    const QUuid id = entry->id;
    m_services.voices.ensure(*voice).then(this, [this, id](const VoiceFilesResult& result) {
        // A cancelled download is no error worth a message, and a failure is not shown beside a
        // different entry. Both cases still signal, as the voice's state may have changed.
        if (!result.ok() && !result.error().isCancelled() && isStillSelected(id)) {
            setError(result.error().errorDescription());
        } else {
            emit changed();
        }
    });
}

// Goes by the draft voice of this moment, the one whose progress row is shown.
void SoundTabModel::cancelDownload()
{
    if (const std::optional<PiperVoice> voice = draftCatalogVoice()) {
        m_services.voices.cancelDownload(*voice);
    }
}

void SoundTabModel::replaceWithFile(const QString& path)
{
    const std::optional<Announcement> entry = selected();
    if (!entry) {
        return;
    }
    const QUuid id = entry->id;
    m_services.store.replaceWithFile(id, path).then(this, [this, id](const std::optional<SoundFileError>& error) {
        if (error) {
            setError(error->errorDescription());
        } else if (isStillSelected(id)) {
            // Reloads the drafts so that the editor shows the new file; if the user has moved on,
            // their drafts stay.
            select(m_services.store.settings().announcement(id));
        }
    });
}

QList<PiperVoice> SoundTabModel::downloadedVoices() const
{
    return m_services.voices.downloadedVoices();
}

bool SoundTabModel::canRemoveVoice(const PiperVoice& voice) const
{
    return !m_services.voices.isRendering(voice);
}

void SoundTabModel::removeVoice(const PiperVoice& voice)
{
    // Asked again although the button is guarded too: a rendering may have begun while the
    // confirmation was open.
    if (canRemoveVoice(voice)) {
        m_services.voices.remove(voice);
    }
}

QList<SoundTabModel::Option> SoundTabModel::microphoneOptions() const
{
    if (m_devices.isEmpty()) {
        // The empty value matches what microphone() returns without any device, so this row shows
        // as the chosen one.
        return {{QString(), noMicrophoneTitle}};
    }
    QList<Option> options;
    for (const AudioInputDevice& device : m_devices) {
        options.append({device.uid, device.name});
    }
    return options;
}

// The stored choice counts only while its device is in the list; otherwise the default input is
// shown. The stored id is not overwritten, so the choice returns once the device is listed again.
QString SoundTabModel::microphone() const
{
    const std::optional<QString>& stored = m_services.store.settings().microphoneUID;
    if (stored && std::any_of(m_devices.begin(), m_devices.end(),
                              [&](const AudioInputDevice& device) { return device.uid == *stored; })) {
        return *stored;
    }
    if (const std::optional<AudioInputDevice> fallback = m_services.microphone.defaultInputDevice()) {
        return fallback->uid;
    }
    return {};
}

void SoundTabModel::setMicrophone(const QString& uid)
{
    SoundSettings settings = m_services.store.settings();
    // An empty id means no choice of one's own and is stored as nothing, which makes microphone()
    // fall back to the default input.
    settings.microphoneUID = uid.isEmpty() ? std::nullopt : std::optional<QString>(uid);
    m_services.store.setSettings(settings);
}

double SoundTabModel::talkVolume() const
{
    return m_services.store.settings().talkVolume;
}

// Takes a copy of all settings, changes one field and stores the whole, so the other settings keep
// their values. The value is sanitized before it is stored.
void SoundTabModel::setTalkVolume(double value)
{
    SoundSettings settings = m_services.store.settings();
    settings.talkVolume = SoundSettings::sanitizedVolume(value);
    m_services.store.setSettings(settings);
}

double SoundTabModel::announcementVolume() const
{
    return m_services.store.settings().announcementVolume;
}

void SoundTabModel::setAnnouncementVolume(double value)
{
    SoundSettings settings = m_services.store.settings();
    settings.announcementVolume = SoundSettings::sanitizedVolume(value);
    m_services.store.setSettings(settings);
}

// No text clears the message. listen() and apply() set m_errorText directly, because they emit
// once for message and busy state together.
void SoundTabModel::setError(std::optional<QString> text)
{
    m_errorText = std::move(text);
    emit changed();
}
