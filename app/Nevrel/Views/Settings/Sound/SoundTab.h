#pragma once

#include "Views/Settings/Sound/SoundTabModel.h"

#include <QAbstractButton>
#include <QHash>
#include <QPointer>
#include <QScrollArea>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>

class AnnouncementRow;
class CardDivider;
class ContentSlot;
class KitButton;
class KitLabel;
class MenuRunner;
class QVBoxLayout;
class SettingsDialogs;

// The "Ton" page: the announcement library, the editor of the selected
// announcement with its voice, the downloaded voices, and the microphone
// and volume card. It shows its model and forwards input. A change of the
// model updates the page in place: a part is built anew only when what it
// shows changes, and a library row lives as long as its announcement (its
// parts show what changed; rows are added, removed and reordered around
// it), so a slider being dragged, a row being dragged, the text being typed
// and a control with the keyboard focus live on.
//
// Longer than a class should be: the page's four cards are built here so
// that each updates in place, and each card is one run of methods
// (libraryCard, renderLibrary and syncRows; editorCard, editorBody and
// renderEditor; voicesCard; deviceCard). What they decide lives in
// SoundTabModel.
class SoundTab : public QScrollArea {
    Q_OBJECT
public:
    // A modal chooser for one MP3 file; none when cancelled.
    using FileChooser = std::function<std::optional<QString>()>;

    // `menus` and `dialogs` (none: real ones over the window) must outlive
    // the page; `chooseFile` (empty: a file dialog) picks an MP3.
    SoundTab(SoundTabModel::Services services, MenuRunner& menus, SettingsDialogs* dialogs = nullptr,
             FileChooser chooseFile = {}, QWidget* parent = nullptr);
    ~SoundTab() override;

    SoundTabModel& model() { return *m_model; }
    // The page's widgets, for tests.
    QWidget* content() const { return m_content; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void scheduleRebuild();
    void rebuild();
    void renderLibrary();
    void syncRows();
    bool libraryRowsChanged() const;
    std::optional<Announcement> announcement(const QUuid& id) const;
    void renderEditor(const std::optional<Announcement>& entry);
    QString rowSignature(const Announcement& entry) const;
    QString speechSignature() const;
    QWidget* libraryCard();
    AnnouncementRow* row(const Announcement& entry);
    void fillRow(AnnouncementRow& row, const Announcement& entry);
    QWidget* editorCard(const Announcement& entry);
    QWidget* editorBody();
    QWidget* speechPart(const Announcement& entry);
    QWidget* voiceStateRow();
    QWidget* filePart(const Announcement& entry);
    QWidget* voicesCard();
    QWidget* deviceCard();
    KitLabel* messageLabel(const QString& text);
    void updateEditorState();
    void confirmDelete(const Announcement& entry);
    void askRename(const Announcement& entry);
    void confirmRemoveVoice(const PiperVoice& voice);
    std::optional<QString> chooseMP3();
    SettingsDialogs& dialogs();

    std::unique_ptr<SoundTabModel> m_model;
    MenuRunner& m_menus;
    SettingsDialogs* m_dialogs;
    std::unique_ptr<SettingsDialogs> m_ownDialogs;
    FileChooser m_chooseFile;
    QWidget* m_content = nullptr;
    QVBoxLayout* m_stack = nullptr;
    ContentSlot* m_library = nullptr;
    ContentSlot* m_editor = nullptr;
    ContentSlot* m_voices = nullptr;
    ContentSlot* m_device = nullptr;
    // The library card's list of rows, and its rows and their dividers by
    // announcement, with what each shows.
    QPointer<QWidget> m_libraryList;
    QPointer<QAbstractButton> m_addFile;
    // Offered only while some text can become speech; why not, under it.
    QPointer<QAbstractButton> m_addText;
    QPointer<ContentSlot> m_libraryReason;
    // The page's message, under the library while nothing is selected.
    QPointer<ContentSlot> m_libraryMessage;
    QHash<QUuid, QPointer<AnnouncementRow>> m_rows;
    QHash<QUuid, QPointer<CardDivider>> m_dividers;
    QHash<QUuid, QString> m_rowSignatures;
    // Parts of the editor card of the selected announcement.
    QPointer<ContentSlot> m_editorTitle;
    // What lies under the kind's choice: built for the kind chosen.
    QPointer<ContentSlot> m_editorBody;
    QPointer<ContentSlot> m_editorDetails;
    QPointer<ContentSlot> m_editorMessage;
    bool m_rebuildPending = false;
    bool m_typing = false;
    QPointer<KitLabel> m_length;
    QPointer<KitButton> m_listen;
    QPointer<KitButton> m_apply;
};
