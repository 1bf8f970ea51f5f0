#pragma once

#include "Models/Announcement.h"
#include "Models/AudioInputDevice.h"
#include "Models/PiperVoice.h"
#include "Services/Sound/PiperVoiceRef.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QUuid>

#include <optional>

class MicrophoneCapture;
class PiperVoiceCatalog;
class PreviewPlayer;
class SoundStore;
class SoundVoices;

// The "Ton" page without widgets: the selected announcement and the
// editor's drafts, drag reordering, busy and message state, the voice
// offers and downloads, the microphone choice and the two volumes. Every
// change goes to the sound store or the voice store; the page keeps only
// view state. Main thread.
//
// Long because the page has many small controls, each a few short
// methods; the sound store and the voice store do the work.
class SoundTabModel : public QObject {
    Q_OBJECT
public:
    struct Services {
        SoundStore& store;
        PreviewPlayer& preview;
        SoundVoices& voices;
        MicrophoneCapture& microphone;
        const PiperVoiceCatalog& catalog;
    };

    // What the editor shows about the draft voice.
    enum class VoiceState {
        none, // the draft voice is not in the catalog
        downloading, // progress row with "Abbrechen"
        downloaded, // ready text
        notDownloaded, // hint with "Jetzt laden"
        notInstallable, // the catalog cannot verify its files: no download offered
    };

    struct Option {
        QString value;
        QString title;
        bool operator==(const Option&) const = default;
    };

    static inline const QString noMicrophoneTitle = QStringLiteral("Kein Mikrofon");
    static inline const QString readyText =
        QStringLiteral("Wird auf diesem Rechner erzeugt – ohne Internet, ohne Konto.");
    static inline const QString noFileText = QStringLiteral("Noch keine Datei gewählt.");
    static inline const QString busyVoiceTooltip = QStringLiteral("Die Stimme spricht gerade – gleich wieder möglich.");

    explicit SoundTabModel(Services services, QObject* parent = nullptr);

    const Services& services() const { return m_services; }

    // --- page and library
    // Each time the page is shown: devices, voices, and a selection.
    void appear();
    void select(const std::optional<Announcement>& entry);
    // A click on a row: the stored entry with this id.
    void selectId(const QUuid& id);
    QList<Announcement> library() const;
    std::optional<Announcement> selected() const;
    const std::optional<QUuid>& selectedId() const { return m_selectedId; }
    // Where the message goes: under the library while nothing is selected.
    bool showsMessageUnderLibrary() const { return m_errorText && !selected(); }
    void addText();
    // An MP3 chosen by the user; runs the import to its end.
    void addFile(const QString& path);
    void togglePreview(const Announcement& entry);
    // What a failed preview says, from the output's reason.
    static QString previewFailedText(const QString& reason);
    // Why "Ansage aus Text …" is not offered; none while it is.
    std::optional<QString> textAnnouncementUnavailableText() const;
    bool isPreviewing(const QUuid& id) const;
    // What a screen reader calls a row's preview button: what it does
    // ("Probehören", "Probehören beenden" while it plays) and the
    // announcement it plays.
    QString previewButtonName(const Announcement& entry) const;
    void rename(const QUuid& id, const QString& name);
    // After the user confirmed.
    void remove(const QUuid& id);

    // Drag reordering; the row handlers call these.
    void beginDrag(const QUuid& id);
    bool validateDrop() const { return m_draggingId.has_value(); }
    void dropEntered(const QUuid& target);
    bool performDrop();
    // The drag ended, dropped anywhere or nowhere.
    void endDrag();
    const std::optional<QUuid>& draggingId() const { return m_draggingId; }

    // --- editor
    Announcement::Kind draftKind() const { return m_draftKind; }
    void setDraftKind(Announcement::Kind kind);
    const QString& draftText() const { return m_draftText; }
    void setDraftText(const QString& text);
    const PiperVoiceRef& draftVoice() const { return m_draftVoice; }
    bool busy() const { return m_busy; }
    const std::optional<QString>& errorText() const { return m_errorText; }

    QString lengthText() const;
    bool isTextTooLong() const;
    bool canListen() const;
    // "Anhören" plays the entry's stored audio instead of speaking the draft.
    bool listensToRecording() const;
    bool canApply() const;
    // Whether any text can become speech here: the speech program is there
    // and some voice is installed or can be installed.
    bool speechPossible() const;
    // Why the draft voice cannot speak (program or download source
    // missing) and what the person can do; nothing when it can.
    std::optional<QString> speechUnavailableText() const;
    // The kinds the editor offers: MP3 only for a new text announcement
    // while no text can become speech.
    QList<Announcement::Kind> kindOptions() const;
    QList<Option> voiceOptions() const;
    // Speakers of the draft voice; empty when it has only one.
    QList<Option> speakerOptions() const;
    QString voiceSelection() const { return m_draftVoice.voiceId; }
    void setVoiceSelection(const QString& id);
    int speakerSelection() const;
    void setSpeakerSelection(int index);
    std::optional<PiperVoice> draftCatalogVoice() const;
    VoiceState voiceState() const;
    bool canDownload() const { return !m_busy && voiceState() == VoiceState::notDownloaded; }
    QString downloadHint() const;
    // Of the running download of the draft voice.
    double downloadFraction() const;
    QString downloadPercentText() const;
    QString downloadProgressText() const;
    std::optional<QString> note() const;
    QString fileStateText() const;
    bool canListenToFile() const;

    void listen();
    void apply();
    void download();
    void cancelDownload();
    void replaceWithFile(const QString& path);

    // --- voices card
    QList<PiperVoice> downloadedVoices() const;
    bool canRemoveVoice(const PiperVoice& voice) const;
    // After the user confirmed; nothing while the voice renders.
    void removeVoice(const PiperVoice& voice);

    // --- microphone and volumes
    const QList<AudioInputDevice>& devices() const { return m_devices; }
    QList<Option> microphoneOptions() const;
    QString microphone() const;
    void setMicrophone(const QString& uid);
    double talkVolume() const;
    void setTalkVolume(double value);
    double announcementVolume() const;
    void setAnnouncementVolume(double value);

    // The fraction of a download: received over the voice's size, 0…1.
    static double progressFraction(const PiperVoice& voice, qint64 received);
    // "n Prozent", halves away from zero.
    static QString percentText(double fraction);

signals:
    void changed();

private:
    void setError(std::optional<QString> text);
    bool isStillSelected(const QUuid& id) const { return m_selectedId == id; }
    QString trimmedDraft() const;
    // The speech program is there and the draft voice is installed or can be.
    bool canSpeak() const;

    Services m_services;
    std::optional<QUuid> m_selectedId;
    std::optional<QUuid> m_draggingId;
    Announcement::Kind m_draftKind = Announcement::Kind::speech;
    QString m_draftText;
    PiperVoiceRef m_draftVoice;
    bool m_busy = false;
    std::optional<QString> m_errorText;
    QList<AudioInputDevice> m_devices;
};
