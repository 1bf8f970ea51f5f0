/*
 * Plays a camera's stream in a panel window, lets the user draw a crop over it and hands the
 * result to the owner's callbacks. The constructor stacks the views and ties the stream's signals
 * to notices, but the picture starts only with startPlayback. Saving and cancelling call their
 * callback first and then close through finishClose; closePopup goes there directly. Once m_closed
 * is set, late stream signals, pointer events and further closing calls have no effect on the
 * views or the owner.
 */
#include "Views/Popup/CropSelectionWindow.h"

#include "Platform/DesktopWindow.h"
#include "Views/Popup/CropActionBarView.h"
#include "Views/Popup/CropSelection.h"
#include "Views/Popup/CropSelectionView.h"
#include "Views/Popup/FirstMouseButton.h"
#include "Views/Popup/LoadingLabel.h"
#include "Views/Popup/PanelPlace.h"
#include "Views/Popup/PopupEscapeKey.h"
#include "Views/Popup/PopupNoticeView.h"
#include "Views/Popup/PopupRingView.h"
#include "Views/Popup/PopupWindow.h"
#include "Views/Popup/WeakCallback.h"

#include <QCursor>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QTimer>

#include <algorithm>

CropSelectionWindow::CropSelectionWindow(Config config, Services services)
    : QWidget(nullptr, DesktopWindow::panelFlags())
    , m_config(std::move(config))
    , m_services(std::move(services))
{
    // The services tested here are required. The Escape key service is not among them and is
    // tested for null at each use.
    Q_ASSERT(m_services.router != nullptr && m_services.tunnel != nullptr && m_services.playerFactory);
    Q_ASSERT(m_services.desktop != nullptr && m_services.timers != nullptr);
    // Read once: the window's translucency and the ring have to agree on whether the corners can
    // be see-through.
    const bool rounded = m_services.desktop->compositorActive();
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_TranslucentBackground, rounded);
    // Never the keyboard's, like the popups: Escape comes through
    // PopupEscapeKey.
    setFocusPolicy(Qt::NoFocus);
    // Named like a popup that has no camera name.
    setAccessibleName(QStringLiteral("Kamera"));
    // A default QSize is -1 × -1 and not valid, so it gets 320 × 180. An explicit 0 × 0 counts as
    // valid and is kept.
    resize(m_config.size.isValid() ? m_config.size : QSize(320, 180));

    // From the bottom: the picture, its loading label, the editor over all
    // of the picture, the notices (the pointer goes through them), the bar
    // and the ring.
    m_player =
        new LiveVideoView(*m_services.router, *m_services.tunnel, m_services.playerFactory, *m_services.timers, this);
    if (m_services.watchdogTiming)
        m_player->stream().setWatchdogTiming(*m_services.watchdogTiming);
    m_loadingLabel = new LoadingLabel(PopupWindow::loadingText, this);
    m_selection = new CropSelectionView(this);
    m_streamNotice = new PopupNoticeView(this);
    m_streamNotice->setObjectName(QStringLiteral("streamNotice"));
    m_pictureNotice = new PopupNoticeView(this);
    m_pictureNotice->setObjectName(QStringLiteral("pictureNotice"));
    m_bar = new CropActionBarView(this);
    m_ring = new PopupRingView(rounded, this);

    // There is no rectangle yet; selectionChanged enables the button once one is large enough.
    m_bar->saveButton()->setEnabled(false);
    m_selection->onSelectionChanged = weakly(this, [](CropSelectionWindow& w) { w.selectionChanged(); });
    m_bar->onCancel = weakly(this, [](CropSelectionWindow& w) { w.cancel(); });
    m_bar->onSave = weakly(this, [](CropSelectionWindow& w) { w.save(); });

    const LiveStream* stream = &m_player->stream();
    // The two notices are separate views, so firstPicture can take away the one about the picture
    // and leave this one alone.
    connect(stream, &LiveStream::unavailable, this, [this](const QString& text) {
        m_loadingLabel->hide();
        showNotice(*m_streamNotice, text, false);
    });
    connect(stream, &LiveStream::noPicture, this, [this](bool isAV1) {
        m_loadingLabel->hide();
        showNotice(*m_pictureNotice, isAV1 ? PopupWindow::stillsAV1Text : PopupWindow::stillsText, true);
    });
    connect(stream, &LiveStream::pictureStopped, this,
            [this] { showNotice(*m_pictureNotice, PopupWindow::stoppedText, true); });
    connect(stream, &LiveStream::stalled, this,
            [this] { showNotice(*m_pictureNotice, PopupWindow::stillsStalledText, true); });
    // A picture that comes back clears the same label and notice as the first one.
    connect(stream, &LiveStream::pictureResumed, this, [this] { firstPicture(); });
    layoutViews();

    // The panel's desktop states go on the native window before it maps.
    winId();
    // Needs the call above, as windowHandle() is null until the native window exists.
    m_services.desktop->preparePanel(windowHandle());
    PanelPlace::keep(this);
}

CropSelectionWindow::~CropSelectionWindow()
{
    // The window may be deleted without having been closed, so it signs off here too. The service
    // may already be gone by then.
    if (PopupEscapeKey* escape = m_services.escapeKey.data())
        escape->pointerLeft(this);
}

void CropSelectionWindow::layoutViews()
{
    const QRect area = rect();
    // All three fill the window; which lies above which follows from the order they were created
    // in.
    for (QWidget* view : {static_cast<QWidget*>(m_player), static_cast<QWidget*>(m_selection), m_ring})
        view->setGeometry(area);
    const QSize label = m_loadingLabel->sizeHint();
    // QRect's centre is rounded down, hence the + 1: in a width of 320 it is 159, and a label 100
    // wide starts at 159 - 50 + 1 = 110, the true middle.
    m_loadingLabel->setGeometry(
        QRect(QPoint(area.center().x() - label.width() / 2 + 1, area.center().y() - label.height() / 2 + 1), label));
    // Leaves 10 on each side, so 300 of 320; the max keeps a very narrow window from asking for a
    // negative width.
    const int maxNotice = std::max(0, area.width() - 20);
    const QSize stream = m_streamNotice->sizeFor(maxNotice);
    m_streamNotice->setGeometry((area.width() - stream.width()) / 2, (area.height() - stream.height()) / 2,
                                stream.width(), stream.height());
    const QSize picture = m_pictureNotice->sizeFor(maxNotice);
    m_pictureNotice->setGeometry((area.width() - picture.width()) / 2, 42, picture.width(), picture.height());
    // 8 in from the top-right corner.
    const QSize bar = m_bar->sizeHint();
    // With a bar 180 wide in a window of 320, x is 320 - 8 - 180 = 132.
    m_bar->setGeometry(area.width() - 8 - bar.width(), 8, bar.width(), bar.height());
}

void CropSelectionWindow::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    layoutViews();
}

void CropSelectionWindow::paintEvent(QPaintEvent*)
{
    // Black under the picture; the ring clears the rounded corners.
    QPainter(this).fillRect(rect(), Qt::black);
}

void CropSelectionWindow::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    m_services.desktop->panelShown(windowHandle());
    // A window that opens under a resting pointer is told of it by no
    // enter event. Where it was put, not what the window system last
    // reported of its frame.
    QTimer::singleShot(0, this, [this] {
        // The timer fires from the event loop, and the window may have been hidden or closed in
        // the meantime.
        if (isVisible() && !m_closed)
            pointerOn(geometry().contains(QCursor::pos()));
    });
}

void CropSelectionWindow::enterEvent(QEnterEvent* event)
{
    QWidget::enterEvent(event);
    pointerOn(true);
}

void CropSelectionWindow::leaveEvent(QEvent* event)
{
    QWidget::leaveEvent(event);
    pointerOn(false);
}

void CropSelectionWindow::keyPressEvent(QKeyEvent* event)
{
    // A key sent to the window itself, as PopupEscapeKey would bring it.
    if (event->key() == Qt::Key_Escape) {
        event->accept();
        cancel();
        return;
    }
    QWidget::keyPressEvent(event);
}

void CropSelectionWindow::pointerOn(bool inside)
{
    PopupEscapeKey* const escape = m_services.escapeKey.data();
    if (escape == nullptr)
        return;
    // A closed window signs off even when the pointer enters it, so Escape cannot reach it again.
    if (inside && !m_closed)
        escape->pointerEntered(this, weakly(this, [](CropSelectionWindow& w) { w.cancel(); }));
    else
        escape->pointerLeft(this);
}

void CropSelectionWindow::startPlayback()
{
    // Playback is started once; further calls do nothing.
    if (m_streamConnected)
        return;
    m_streamConnected = true;
    m_player->stream().play(m_config.streamURL, false, weakly(this, [](CropSelectionWindow& w) { w.firstPicture(); }));
}

void CropSelectionWindow::firstPicture()
{
    // The stream may still report a picture after the window has closed.
    if (m_closed)
        return;
    m_loadingLabel->hide();
    m_pictureNotice->hide();
}

void CropSelectionWindow::showNotice(PopupNoticeView& notice, const QString& text, bool persistent)
{
    if (m_closed)
        return;
    notice.show(text, persistent);
    // A notice's size depends on its text, so the views are placed again after each new one.
    layoutViews();
}

void CropSelectionWindow::selectionChanged()
{
    // The same test that normalizedCrop uses, so the button is not enabled for a rectangle that is
    // too small to save.
    m_bar->saveButton()->setEnabled(CropSelection::isUsable(m_selection->cropRect()));
}

void CropSelectionWindow::save()
{
    const std::optional<CameraCrop> crop = m_selection->normalizedCrop();
    // Without a usable rectangle nothing is reported and the window stays open.
    if (m_closed || !crop)
        return;
    // The fractions say where the crop lies; the size beside them is the rectangle's in view
    // coordinates.
    if (m_config.onSave)
        m_config.onSave(*crop, m_selection->cropRect().size());
    finishClose();
}

void CropSelectionWindow::cancel()
{
    if (m_closed)
        return;
    if (m_config.onCancel)
        m_config.onCancel();
    // If the callback has already closed the window through closePopup, m_closed is set and this
    // call returns at once.
    finishClose();
}

void CropSelectionWindow::closePopup()
{
    // Calls neither onSave nor onCancel; the owner learns of it through the closed signal alone.
    finishClose();
}

void CropSelectionWindow::finishClose()
{
    if (m_closed)
        return;
    // Set before the steps below, because stopping the player and hiding the window can bring
    // further signals and a leave event, whose handlers test it.
    m_closed = true;
    if (PopupEscapeKey* escape = m_services.escapeKey.data())
        escape->pointerLeft(this);
    m_player->stop();
    hide();
    // Comes last, so that receivers find the player stopped and the window hidden.
    emit closed();
}
