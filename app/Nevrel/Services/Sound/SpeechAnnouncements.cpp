/*
 * Turns text into audio through the voice store and either files it in the sound library or
 * returns it as a buffer. Rendering yields a temporary file, which from then on belongs to this
 * code: a worker moves it into the library or deletes it after decoding. For a stored announcement
 * the worker's outcome goes back to the main thread, where the entry is looked up again and saved;
 * a preview is answered straight from the worker.
 */
#include "Services/Sound/SpeechAnnouncements.h"

#include "Media/Audio/AnnouncementAudio.h"
#include "Models/UserText.h"
#include "Services/Sound/PiperVoiceStore.h"
#include "Services/Sound/SoundStore.h"

#include <QFile>
#include <QPromise>

namespace {

// Shared, because the promise passes through several copied callbacks before it is answered. Each
// path has to end in one deliver(), or the caller's future stays open.
std::shared_ptr<QPromise<SpeechApplyResult>> startedPromise()
{
    auto promise = std::make_shared<QPromise<SpeechApplyResult>>();
    promise->start();
    return promise;
}

void deliver(const std::shared_ptr<QPromise<SpeechApplyResult>>& promise, const SpeechApplyResult& result)
{
    promise->addResult(result);
    promise->finish();
}

// Done, without a buffer.
SpeechApplyResult done()
{
    // An empty value is success with nothing to play; it also answers requests that had nothing to
    // do.
    return SpeechApplyResult(std::nullopt);
}

// What the worker made of the rendered file.
struct Moved {
    // When this is set, the worker has already removed the file and the other fields hold nothing
    // of use.
    std::optional<SoundFileError> error;
    double duration = 0;
    std::optional<double> gain;
};

} // namespace

SpeechAnnouncements::SpeechAnnouncements(SoundStore& sounds, PiperVoiceStore& voices, QObject* parent)
    : QObject(parent)
    , m_sounds(sounds)
    , m_voices(voices)
{
}

SpeechAnnouncements::~SpeechAnnouncements()
{
    // Jobs of store() capture this object and post to it, so they have to end first.
    m_workers.waitForDone();
}

QFuture<SpeechApplyResult> SpeechAnnouncements::applySpeech(const QUuid& id, const QString& text,
                                                            const PiperVoiceRef& voice)
{
    auto promise = startedPromise();
    const QString trimmed = UserText::trimmed(text);
    // Checked before rendering to spare the work. The entry can still disappear while the voice is
    // speaking, so store() looks it up again.
    if (!m_sounds.settings().announcement(id) || trimmed.isEmpty()) {
        deliver(promise, done());
        return promise->future();
    }
    // Passing this as context runs the continuation on this object's thread, where the library may
    // be used.
    m_voices.render(trimmed, voice)
        .result()
        .then(this, [this, promise, id, trimmed, voice](const SpeechRenderResult& rendered) {
            store(promise, id, trimmed, voice, rendered);
        });
    return promise->future();
}

// Takes over the rendered file. The target name is settled here on the main thread; moving,
// decoding and measuring happen on a worker, and the entry is changed back on the main thread.
void SpeechAnnouncements::store(const std::shared_ptr<QPromise<SpeechApplyResult>>& promise, const QUuid& id,
                                const QString& text, const PiperVoiceRef& voice, const SpeechRenderResult& rendered)
{
    if (!rendered.ok()) {
        deliver(promise, rendered.error());
        return;
    }
    const QString temporary = rendered.value();
    const QString name = SoundStore::newFileName(QStringLiteral("wav"));
    const auto target = m_sounds.resolve(name);
    if (!target) {
        QFile::remove(temporary);
        deliver(promise, SpeechApplyResult(SoundFileError::audioFile(QStringLiteral("Ablage"))));
        return;
    }
    m_workers.start([this, promise, id, text, voice, temporary, name, target = *target]() {
        Moved moved;
        QFile file(temporary);
        // Across file systems (the speech folder is on tmpfs) this copies.
        if (!file.rename(target)) {
            moved.error = SoundFileError::audioFile(file.errorString());
            QFile::remove(temporary);
        } else if (const auto buffer = AnnouncementAudio::load(target); !buffer) {
            moved.error = SoundFileError::from(buffer.error());
            // The file is already in the library folder at this point, so one that cannot be
            // decoded has to be removed from there.
            QFile::remove(target);
        } else {
            // Frames divided by frames per second: 33075 frames at 22050 give 1.5 seconds. A
            // failed loudness measurement is not an error; the entry just stays without a gain.
            moved.duration = static_cast<double>(buffer->frameLength()) / buffer->format().sampleRate;
            if (const auto gain = AnnouncementAudio::loudnessGain(*buffer)) {
                moved.gain = *gain;
            }
        }
        QMetaObject::invokeMethod(
            this,
            [this, promise, id, text, voice, name, target, moved]() {
                if (moved.error) {
                    deliver(promise, SpeechApplyResult(*moved.error));
                    return;
                }
                // Changes made while speaking win; a removed entry takes
                // its new file with it.
                auto entry = m_sounds.settings().announcement(id);
                if (!entry) {
                    QFile::remove(target);
                    deliver(promise, done());
                    return;
                }
                // Read before the entry gets its new file name, as the old file is deleted only
                // after saving.
                const std::optional<QString> previous = entry->fileName;
                entry->kind = Announcement::Kind::speech;
                entry->text = text;
                entry->voiceIdentifier = voice.identifier();
                entry->fileName = name;
                entry->duration = moved.duration;
                // A gain outside the accepted range is stored as none, which
                // SoundStore::measureMissingLoudness treats as still to be measured.
                entry->loudnessGain =
                    moved.gain && Announcement::isAcceptableGain(*moved.gain) ? moved.gain : std::nullopt;
                // Only the placeholder is replaced, so a name given by the user survives speaking
                // the text again.
                if (entry->name == Announcement::newName) {
                    entry->name = Announcement::suggestedName(text);
                }
                SoundSettings settings = m_sounds.settings();
                settings.update(*entry);
                if (!m_sounds.setSettings(settings)) {
                    // The stored library still names the previous audio.
                    deliver(promise, SpeechApplyResult(SoundFileError::notSaved()));
                    return;
                }
                if (previous && *previous != name) {
                    // The library decides whether the file goes: another entry may share it.
                    m_sounds.deleteFileIfUnreferenced(previous);
                }
                deliver(promise, done());
            },
            Qt::QueuedConnection);
    });
}

// The text is rendered as given, without the trimming and blank check of applySpeech.
QFuture<SpeechApplyResult> SpeechAnnouncements::previewBuffer(const QString& text, const PiperVoiceRef& voice)
{
    auto promise = startedPromise();
    m_voices.render(text, voice).result().then(this, [this, promise](const SpeechRenderResult& rendered) {
        if (!rendered.ok()) {
            deliver(promise, rendered.error());
            return;
        }
        const QString temporary = rendered.value();
        m_workers.start([promise, temporary]() {
            const auto buffer = AnnouncementAudio::load(temporary);
            const SpeechApplyResult result = buffer ? SpeechApplyResult(std::optional<PcmBuffer>(*buffer))
                                                    : SpeechApplyResult(SoundFileError::from(buffer.error()));
            // Removed on success and failure alike, and before delivering, so the file is gone
            // once the caller has the result. The promise is finished on the worker thread here.
            QFile::remove(temporary);
            deliver(promise, result);
        });
    });
    return promise->future();
}
