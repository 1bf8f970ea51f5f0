#pragma once

#include "Models/Announcement.h"
#include "Services/Popup/PopupOverlayContent.h"
#include "Services/Sound/SoundImportResult.h"
#include "Views/Popup/PopupTalkSlot.h"

#include <QFuture>
#include <QList>
#include <QPointer>
#include <QSet>
#include <QUuid>

#include <functional>
#include <optional>

class CircleIconButton;
class PopupNoticeView;
class SoundMenuView;
class TalkButtonView;
class TalkbackService;

// The talk controls of one popup: the announcement button with its menu,
// the push-to-talk button and the notice for the talkback service's
// messages of this popup's entry. Wires the buttons to the service and
// shows its activity. Main thread.
class PopupTalkControls : public PopupTalkSlot {
    Q_OBJECT

public:
    // The sound library as the controls use it.
    struct Library {
        std::function<QList<Announcement>()> announcements;
        // A file dialog; none when the user cancelled.
        std::function<std::optional<QString>()> chooseMP3;
        std::function<QFuture<SoundImportResult>(const QString& path)> addFile;
        // Follows an import of the popup of `entryId` to its result, also
        // once the popup has gone: `shown` shows the result in the popup and
        // answers false when it has closed. Empty: the result shows only in
        // an open popup.
        std::function<void(const QUuid& entryId, const QString& fileName, QFuture<SoundImportResult> import,
                           std::function<bool(const SoundImportResult&)> shown)>
            followImport;
    };

    PopupTalkControls(const PopupTalkContent& content, TalkbackService& service, Library library);
    ~PopupTalkControls() override;

    QWidget* soundButton() const override;
    QWidget* talkButton() const override;
    int talkButtonFullWidth() const override;
    void requestCompact(bool compact) override;
    bool isRequestedCompact() const override;
    bool isMenuVisible() const override;
    void hideMenu() override;
    void install(QWidget* chromeLayer, QWidget* above) override;
    void shutDown() override;
    bool isActive() const override;

    // The announcement button's action.
    void soundTapped();

    CircleIconButton* soundCircle() const { return m_soundButton; }
    TalkButtonView* talk() const { return m_talkButton; }
    SoundMenuView* menu() const { return m_menu; }
    PopupNoticeView* notice() const { return m_notice; }

private:
    void render();
    void showNotice();
    void addMP3();
    // Shows how an import from this popup ended: a failure in the notice,
    // a new announcement plays at once.
    void importEnded(const SoundImportResult& result);
    void place();

    TalkbackService& m_service;
    Library m_library;
    QUuid m_entryId;
    // Owned by the controls until `install` gives them to the popup, whose
    // widgets outlive the controls.
    CircleIconButton* m_soundButton;
    TalkButtonView* m_talkButton;
    SoundMenuView* m_menu;
    PopupNoticeView* m_notice;
    // The four views above that still exist.
    QSet<QWidget*> m_living;
    QPointer<QWidget> m_above;
    bool m_closed = false;
    QList<QMetaObject::Connection> m_subscriptions;
};
