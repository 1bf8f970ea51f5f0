#include "Views/Popup/PopupTalkControls.h"

#include "Services/Talkback/TalkbackService.h"
#include "Views/Common/Tokens.h"
#include "Views/Popup/CircleIconButton.h"
#include "Views/Popup/PopupNoticeView.h"
#include "Views/Popup/SoundMenuView.h"
#include "Views/Popup/TalkButtonView.h"
#include "Views/Popup/TalkControlsLook.h"

#include <QEvent>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QSet>

namespace {

// Keeps the menu and the notice above the button row when the popup's
// chrome layer or the row move or change size.
class PlacementFilter : public QObject {
public:
    PlacementFilter(QObject* parent, std::function<void()> place)
        : QObject(parent)
        , m_place(std::move(place))
    {
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Resize || event->type() == QEvent::Move)
            m_place();
        return false;
    }

private:
    std::function<void()> m_place;
};

} // namespace

PopupTalkControls::PopupTalkControls(const PopupTalkContent& content, TalkbackService& service, Library library)
    : m_service(service)
    , m_library(std::move(library))
    , m_entryId(content.entryId)
    , m_soundButton(new CircleIconButton(QStringLiteral("megaphone"), 16, 34, Tokens::pillBtn, Tokens::pillFg,
                                         QStringLiteral("Ansage abspielen")))
    , m_talkButton(new TalkButtonView)
    , m_menu(new SoundMenuView)
    , m_notice(new PopupNoticeView)
{
    for (QWidget* view : std::initializer_list<QWidget*>{m_soundButton, m_talkButton, m_menu, m_notice}) {
        m_living.insert(view);
        connect(view, &QObject::destroyed, this, [this, view] { m_living.remove(view); });
    }
    m_menu->hide();
    connect(m_soundButton, &QAbstractButton::clicked, this, &PopupTalkControls::soundTapped);

    TalkbackService* talkback = &service;
    const QUuid entryId = m_entryId;
    m_talkButton->onPress = [talkback, entryId] { talkback->startTalking(entryId); };
    m_talkButton->onRelease = [talkback] { talkback->stopTalking(); };
    m_talkButton->onAccessibilityPress = [talkback, entryId] { talkback->toggleTalk(entryId); };

    // The menu is the controls' own until the popup, which drops the
    // controls before its widgets, takes it.
    m_menu->onPick = [this, talkback, entryId](const Announcement& announcement) {
        hideMenu();
        talkback->play(announcement, entryId);
    };
    // The dialog runs from the event loop, not from inside the menu's click.
    m_menu->onAdd = [this] {
        hideMenu();
        QMetaObject::invokeMethod(this, &PopupTalkControls::addMP3, Qt::QueuedConnection);
    };

    // Delivered through the event loop, the current activity included; a
    // notice present before the popup opened is not shown.
    m_subscriptions << connect(&service, &TalkbackService::activityChanged, this, &PopupTalkControls::render,
                               Qt::QueuedConnection);
    m_subscriptions << connect(&service, &TalkbackService::noticeChanged, this, &PopupTalkControls::showNotice,
                               Qt::QueuedConnection);
    QMetaObject::invokeMethod(this, &PopupTalkControls::render, Qt::QueuedConnection);
}

PopupTalkControls::~PopupTalkControls()
{
    // Views that were never installed have no parent of their own; views
    // the popup took may already be gone.
    if (m_living.contains(m_menu)) {
        m_menu->onPick = nullptr;
        m_menu->onAdd = nullptr;
    }
    const QSet<QWidget*> living = m_living;
    for (QWidget* widget : living) {
        if (!widget->parent())
            delete widget;
    }
}

QWidget* PopupTalkControls::soundButton() const
{
    return m_soundButton;
}

QWidget* PopupTalkControls::talkButton() const
{
    return m_talkButton;
}

int PopupTalkControls::talkButtonFullWidth() const
{
    return m_talkButton->fullWidth();
}

void PopupTalkControls::requestCompact(bool compact)
{
    m_talkButton->requestedCompact = compact;
    if (!m_talkButton->isHeld())
        m_talkButton->applyCompact();
}

bool PopupTalkControls::isRequestedCompact() const
{
    return m_talkButton->requestedCompact;
}

bool PopupTalkControls::isMenuVisible() const
{
    return !m_menu->isHidden();
}

void PopupTalkControls::hideMenu()
{
    m_menu->hide();
}

void PopupTalkControls::install(QWidget* chromeLayer, QWidget* above)
{
    m_above = above;
    m_notice->setParent(chromeLayer);
    m_menu->setParent(chromeLayer);
    m_menu->hide();
    m_menu->raise();
    auto* filter = new PlacementFilter(this, [this] { place(); });
    chromeLayer->installEventFilter(filter);
    if (above)
        above->installEventFilter(filter);
    place();
}

void PopupTalkControls::place()
{
    QWidget* layer = m_menu->parentWidget();
    if (!layer || !m_above)
        return;
    const QRect row(m_above->mapTo(layer, QPoint(0, 0)), m_above->size());
    const QPoint soundAt = m_soundButton->mapTo(layer, QPoint(0, 0));
    // The card sits where it always did; its shadow's margin lies around it.
    const QSize menuSize = m_menu->sizeHint();
    const int margin = SoundMenuView::shadowMargin;
    const QSize card(menuSize.width() - 2 * margin, menuSize.height() - 2 * margin);
    int x = soundAt.x() - 45;
    x = std::min(x, layer->width() - 10 - card.width());
    x = std::max(x, 10);
    m_menu->setGeometry(x - margin, row.top() - card.height() - margin, menuSize.width(), menuSize.height());

    const QSize notice = m_notice->sizeFor(std::max(0, layer->width() - 20));
    m_notice->setGeometry((layer->width() - notice.width()) / 2, row.top() - 8 - notice.height(), notice.width(),
                          notice.height());
}

void PopupTalkControls::shutDown()
{
    m_closed = true;
    m_talkButton->release();
    m_service.popupClosed(m_entryId);
    for (const QMetaObject::Connection& subscription : m_subscriptions)
        disconnect(subscription);
    m_subscriptions.clear();
}

bool PopupTalkControls::isActive() const
{
    return m_service.isActive(m_entryId);
}

void PopupTalkControls::render()
{
    if (m_closed)
        return;
    const TalkControlsLook look = TalkControlsLook::of(m_service.activity(), m_entryId);
    m_talkButton->update(look.talkTitle, look.talkBusy);
    m_soundButton->setAccented(look.soundAccented);
    m_soundButton->setToolTip(look.soundToolTip);
}

void PopupTalkControls::showNotice()
{
    const std::optional<TalkbackNotice>& notice = m_service.notice();
    if (m_closed || !notice || notice->entryId != m_entryId)
        return;
    m_notice->show(notice->text, false);
    place();
}

void PopupTalkControls::soundTapped()
{
    const std::optional<TalkbackActivity>& activity = m_service.activity();
    if (activity && activity->entryId == m_entryId && !activity->isTalk()) {
        m_service.stopPlayback();
        return;
    }
    if (m_menu->isHidden()) {
        m_menu->reload(m_library.announcements ? m_library.announcements() : QList<Announcement>());
        place();
        m_menu->show();
        m_menu->raise();
        if (onMenuOpened)
            onMenuOpened();
    } else {
        m_menu->hide();
    }
}

void PopupTalkControls::addMP3()
{
    if (!m_library.chooseMP3 || !m_library.addFile)
        return;
    // The library imports the file and outlives this popup, which may close
    // (and go) while the dialog is open: the result then shows elsewhere.
    const auto chooseMP3 = m_library.chooseMP3;
    const auto addFile = m_library.addFile;
    const auto followImport = m_library.followImport;
    const QUuid entryId = m_entryId;
    const QPointer<PopupTalkControls> self(this);
    std::optional<QString> path;
    {
        const std::unique_ptr<PopupHold> hold = holdPopup ? holdPopup() : nullptr;
        path = chooseMP3();
    }
    if (!path)
        return;
    QFuture<SoundImportResult> import = addFile(*path);
    auto shown = [self](const SoundImportResult& result) {
        PopupTalkControls* controls = self.data();
        if (controls == nullptr || controls->m_closed)
            return false;
        // A new announcement plays at the camera from an open popup; a
        // failure needs the notice, which a shrunk card does not show.
        if (!result.ok() && controls->popupShowsResults && !controls->popupShowsResults())
            return false;
        controls->importEnded(result);
        return true;
    };
    if (followImport) {
        followImport(entryId, QFileInfo(*path).fileName(), import, shown);
        return;
    }
    if (!self || m_closed)
        return;
    auto* watcher = new QFutureWatcher<SoundImportResult>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [watcher, shown] {
        watcher->deleteLater();
        shown(watcher->future().result());
    });
    watcher->setFuture(import);
}

void PopupTalkControls::importEnded(const SoundImportResult& result)
{
    if (!result.ok()) {
        m_notice->show(result.error().errorDescription(), false);
        place();
        return;
    }
    m_service.play(*result, m_entryId);
}
