#include "Views/Popup/PopupWindow.h"

#include "Services/Events/CameraActionRunner.h"
#include "Services/Popup/PopupWorkService.h"
#include "Services/Tunnel/Controller/TunnelController.h"

#include "Platform/DesktopWindow.h"
#include "Views/Popup/ActionPillView.h"
#include "Views/Popup/CircleIconButton.h"
#include "Views/Popup/ClickCatchingView.h"
#include "Views/Popup/FirstMouseButton.h"
#include "Views/Popup/LoadingLabel.h"
#include "Views/Popup/MiniatureCard.h"
#include "Views/Popup/OverlayChipView.h"
#include "Views/Popup/PanelPlace.h"
#include "Views/Popup/PassthroughView.h"
#include "Views/Popup/PopupEscapeKey.h"
#include "Views/Popup/PopupHold.h"
#include "Views/Popup/PopupMuteMenuView.h"
#include "Views/Popup/PopupNoticeView.h"
#include "Views/Popup/PopupRingView.h"
#include "Views/Popup/PopupTalkSlot.h"
#include "Views/Popup/SpinnerView.h"
#include "Views/Popup/StillPictureView.h"
#include "Views/Popup/WeakCallback.h"

#include "Views/Common/Tokens.h"

#include <QCursor>
#include <QDebug>
#include <QGraphicsOpacityEffect>
#include <QKeyEvent>
#include <QLabel>
#include <QLayout>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QVariantAnimation>
#include <QWindow>

#include <algorithm>
#include <cmath>

namespace {

constexpr int buttonDiameter = 24;
constexpr int buttonTop = 10;
constexpr int closeInset = 10;
constexpr int muteInset = 40;
constexpr int settingsInset = 70;
constexpr int pictureFadeMs = 250;
// One step of the animation clock (60 per second).
constexpr int animationStepMs = 16;

// How many round buttons share the pill's row with the talk button: the
// actions the pill shows, the talk controls' own sound button and the
// camera-sound button when there is one.
int pillCircles(int actionCount, bool hasSound)
{
    return std::min(actionCount, ActionPillView::maximumActions) + 2 - (hasSound ? 0 : 1);
}

// A widget that paints a black (rounded) rectangle: the popup's ground.
class PopupGround : public QWidget {
public:
    PopupGround(bool rounded, QWidget* parent)
        : QWidget(parent)
        , m_rounded(rounded)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(Qt::black);
        if (m_rounded)
            painter.drawRoundedRect(QRectF(rect()), PopupRingView::cornerRadius, PopupRingView::cornerRadius);
        else
            painter.drawRect(rect());
    }

private:
    bool m_rounded;
};

} // namespace

// --- Construction ---

PopupWindow::PopupWindow(Config config, Services services)
    : PopupWindow(std::move(services), config.order.miniature)
{
    fill(std::move(config));
}

PopupWindow::PopupWindow(Services services, bool miniature)
    : QWidget(nullptr, DesktopWindow::panelFlags())
    , m_services(std::move(services))
{
    Q_ASSERT(m_services.router != nullptr && m_services.tunnel != nullptr && m_services.playerFactory);
    Q_ASSERT(m_services.desktop != nullptr && m_services.timers != nullptr);
    m_config.order.miniature = miniature;
    m_rounded = m_services.desktop->compositorActive();
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_TranslucentBackground, m_rounded);
    // Never the keyboard's: a click into a popup leaves the typing where it
    // was; Escape comes through PopupEscapeKey.
    setFocusPolicy(Qt::NoFocus);
    // Named by its camera once filled.
    setAccessibleName(QStringLiteral("Kamera"));
    resize(defaultSize);

    setupContent();
    if (m_config.order.miniature)
        m_player->setKeepsViewportOnResize(true);

    // The panel's desktop states go on the native window before it maps.
    winId();
    m_services.desktop->preparePanel(windowHandle());
    PanelPlace::keep(this);
    // Styles and fonts are resolved now, not when the window first shows.
    ensurePolished();
}

void PopupWindow::fill(Config config)
{
    if (m_filled || config.order.miniature != m_config.order.miniature)
        return;
    m_filled = true;
    m_config = std::move(config);
    // No title bar: a screen reader names the popup by its camera.
    setAccessibleName(overlayContent() && !overlayContent()->cameraName.isEmpty() ? overlayContent()->cameraName
                                                                                  : QStringLiteral("Kamera"));
    resize(m_config.order.size.isValid() ? m_config.order.size : defaultSize);
    // A hidden window gets its resize event only when it shows: the views
    // take the size now.
    if (m_miniatureCard)
        m_miniatureCard->windowResized();
    setupPopupContent();

    if (m_miniatureCard)
        m_miniatureCard->setCompact(true, false);

    // The auto-close time; a full popup's count-down starts now.
    m_autoClose.begin(autoCloseKind(), m_config.order.autoCloseSeconds);
}

PopupWindow::~PopupWindow()
{
    if (PopupEscapeKey* escape = m_services.escapeKey.data())
        escape->pointerLeft(this);
    // A window dropped without closing still ends its talk and timers.
    if (!m_closed && m_talk)
        m_talk->shutDown();
}

Date PopupWindow::now() const
{
    return m_services.clock ? m_services.clock() : Date::now();
}

QWidget* PopupWindow::host() const
{
    return m_miniatureCard ? m_miniatureCard->widget() : const_cast<PopupWindow*>(this);
}

QWidget* PopupWindow::noticesHost() const
{
    return m_config.order.miniature ? static_cast<QWidget*>(m_hintLayer) : host();
}

void PopupWindow::setupContent()
{
    QWidget* hostWidget = this;
    if (m_config.order.miniature) {
        m_miniatureCard = std::make_unique<MiniatureCard>(*this, *m_services.desktop, m_rounded);
        m_miniatureCard->onCompactChanged = [this](bool compact) { compactChanged(compact); };
        hostWidget = m_miniatureCard->widget();
    }
    // The ground: black, rounded when a compositor draws the corners.
    m_background = new PassthroughView(true, hostWidget);
    new PopupGround(m_rounded, m_background);

    m_player = new LiveVideoView(*m_services.router, *m_services.tunnel, m_services.playerFactory, *m_services.timers,
                                 hostWidget);
    if (m_services.watchdogTiming)
        m_player->stream().setWatchdogTiming(*m_services.watchdogTiming);
    // The still lies above the video until the first picture and then fades
    // out: the video keeps painting underneath, so its first picture is seen.
    m_still = new StillPictureView(hostWidget);
    m_stillOpacity = new QGraphicsOpacityEffect(m_still);
    m_stillOpacity->setOpacity(1.0);
    m_still->setGraphicsEffect(m_stillOpacity);

    m_loadingLabel = new LoadingLabel(loadingText);
    if (m_config.order.miniature) {
        auto* spinner = new SpinnerView(hostWidget);
        spinner->start();
        m_spinner = spinner;
    } else {
        m_loadingLabel->setParent(hostWidget);
    }

    m_clickCatcher = new ClickCatchingView(hostWidget);

    if (m_config.order.miniature) {
        m_hintLayer = new PassthroughView(true, hostWidget);
        m_hintLayer->setObjectName(QStringLiteral("hints"));
        m_loadingLabel->setParent(m_hintLayer);
    }
    m_streamNotice = new PopupNoticeView(noticesHost());
    m_streamNotice->setObjectName(QStringLiteral("streamNotice"));
    m_stillsNotice = new PopupNoticeView(noticesHost());
    m_stillsNotice->setObjectName(QStringLiteral("stillsNotice"));

    const LiveStream* stream = &m_player->stream();
    connect(stream, &LiveStream::unavailable, this, [this](const QString& text) { streamUnavailable(text); });
    connect(stream, &LiveStream::noPicture, this,
            [this](bool isAV1) { startStills(isAV1 ? stillsAV1Text : stillsText); });
    // A playing stream whose pictures stop says so at once; later stills
    // replace its standing picture.
    connect(stream, &LiveStream::pictureStopped, this, [this] { pictureStopped(); });
    connect(stream, &LiveStream::stalled, this, [this] { startStills(stillsStalledText); });
    // A stream that stalled and came back: its video replaces the stills.
    connect(stream, &LiveStream::pictureResumed, this, [this] {
        if (m_chipView != nullptr)
            m_chipView->setStale(false);
        firstPicture();
    });

    m_chrome = new PassthroughView(false, hostWidget);
    m_chrome->setObjectName(QStringLiteral("chrome"));
    m_chrome->passTo(m_clickCatcher);
    m_ring = new PopupRingView(m_rounded, hostWidget);

    // Stacking order from the bottom: ground, video, still, loading label,
    // click catcher, hints, chrome, ring.
    if (m_hintLayer != nullptr)
        m_hintLayer->raise();
    else {
        m_streamNotice->raise();
        m_stillsNotice->raise();
    }
    m_chrome->raise();
    m_ring->raise();
    if (m_miniatureCard)
        m_miniatureCard->setFoldingLayers(m_chrome, m_hintLayer);
    layoutHost();
}

void PopupWindow::setupPopupContent()
{
    m_clickCatcher->onClick = weakly(this, [](PopupWindow& w) { w.clicked(); });
    m_clickCatcher->onRightClick = weakly(this, [](PopupWindow& w) { w.closePopup(); });
    m_clickCatcher->onScroll =
        weakly(this, [](PopupWindow& w, double delta, QPointF point) { w.scrolled(delta, point); });
    m_clickCatcher->onMagnify =
        weakly(this, [](PopupWindow& w, double amount, QPointF point) { w.magnified(amount, point); });
    m_clickCatcher->onDrag = weakly(this, [](PopupWindow& w, QPointF delta) { w.dragged(delta); });
    m_clickCatcher->isZoomedIn = [self = QPointer<PopupWindow>(this)] {
        const PopupWindow* window = self.data();
        return window != nullptr && window->m_player->zoom().isZoomedIn();
    };
    // The pointer on the popup also brings Escape to it.
    m_clickCatcher->onMouseEnter = weakly(this, [](PopupWindow& w) { w.pointerMoved(true); });
    m_clickCatcher->onMouseExit = weakly(this, [](PopupWindow& w) { w.pointerMoved(false); });

    // The thumbnail of the event, when it is a usable picture.
    if (m_config.order.thumbnailDataURI) {
        const QImage thumbnail = StillPictureView::decodeDataURI(*m_config.order.thumbnailDataURI);
        if (!thumbnail.isNull()) {
            m_still->setImage(thumbnail);
            m_hasPicture = true;
        }
    }

    setupOverlay();
    layoutHost();
}

void PopupWindow::setupOverlay()
{
    if (!overlayContent())
        return;
    const PopupOverlayContent& overlay = *overlayContent();

    m_closeButton = new CircleIconButton(QStringLiteral("xmark"), 11, buttonDiameter, Tokens::overlay, Tokens::white,
                                         QStringLiteral("Schließen"), m_chrome);
    m_muteButton = new CircleIconButton(QStringLiteral("bell-slash"), 13, buttonDiameter, Tokens::overlay,
                                        Tokens::white, QStringLiteral("Diese Kamera stummschalten"), m_chrome);
    m_settingsButton = new CircleIconButton(QStringLiteral("gear"), 13, buttonDiameter, Tokens::overlay, Tokens::white,
                                            QStringLiteral("Einstellungen dieser Kamera"), m_chrome);
    connect(m_closeButton, &QAbstractButton::clicked, this, &PopupWindow::closePopup);
    connect(m_muteButton, &QAbstractButton::clicked, this, &PopupWindow::muteTapped);
    connect(m_settingsButton, &QAbstractButton::clicked, this, &PopupWindow::settingsTapped);

    m_muteMenu = new PopupMuteMenuView(overlay.cameraName, overlay.muteOptions, m_chrome);
    m_muteMenu->hide();
    m_muteMenu->onPick = weakly(this, [](PopupWindow& w, const MuteDuration& duration) {
        if (w.overlayContent() && w.overlayContent()->onMute)
            w.overlayContent()->onMute(duration);
        w.closePopup();
    });

    if (overlay.chip)
        m_chipView = new OverlayChipView(overlay.chip, m_services.clock, m_chrome);

    QList<QWidget*> leading;
    if (overlay.talk && m_services.makeTalkControls) {
        m_talk = m_services.makeTalkControls(*overlay.talk);
        if (m_talk) {
            leading << m_talk->soundButton() << m_talk->talkButton();
            m_talk->onMenuOpened = weakly(this, [](PopupWindow& w) {
                if (w.m_muteMenu != nullptr)
                    w.m_muteMenu->hide();
            });
            // The slot lives inside this window, so it never asks a gone one.
            m_talk->holdPopup = [this] { return std::make_unique<PopupHold>(this); };
            m_talk->popupShowsResults = [this] { return showsResults(); };
        }
    }
    if (overlay.sound && m_services.makeSoundButton) {
        PopupSoundContent content;
        content.enabled = overlay.sound->enabled;
        const auto forward = overlay.sound->onToggle;
        content.onToggle = weakly(this, [forward](PopupWindow& w, bool enabled) { w.soundToggled(enabled, forward); });
        if (QWidget* button = m_services.makeSoundButton(content))
            leading << button;
    }
    if (!m_config.order.actions.isEmpty() || !leading.isEmpty()) {
        m_pill = new ActionPillView(m_config.order.actions, leading, m_chrome);
        m_pill->onAction = weakly(this, [](PopupWindow& w, const CameraAction& action, CircleIconButton* button) {
            w.runAction(action, button);
        });
        if (m_talk)
            m_talk->install(m_chrome, m_pill);
    }
    // The popup's own buttons lie above the pill: in a popup the stack
    // shrank below the pill's height, the pill reaches up over them and
    // would take their presses.
    for (QWidget* button : {m_settingsButton, m_muteButton, m_closeButton})
        button->raise();
    // The menu lies above everything else of the chrome.
    m_muteMenu->raise();
    fitTalkButton();
}

void PopupWindow::fitTalkButton()
{
    if (!m_talk)
        return;
    const bool hasSound = overlayContent() && overlayContent()->sound && m_services.makeSoundButton;
    const int circles = pillCircles(int(m_config.order.actions.size()), hasSound);
    const bool compact = width() - 20 < circles * 42 + 12 + m_talk->talkButtonFullWidth();
    m_talk->requestCompact(compact);
}

// --- Layout ---

void PopupWindow::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    if (m_miniatureCard)
        m_miniatureCard->windowResized();
    layoutHost();
    fitTalkButton();
}

void PopupWindow::layoutHost()
{
    const QRect area = host()->rect();
    for (QWidget* view :
         {static_cast<QWidget*>(m_background), static_cast<QWidget*>(m_player), static_cast<QWidget*>(m_still),
          static_cast<QWidget*>(m_clickCatcher), static_cast<QWidget*>(m_chrome), static_cast<QWidget*>(m_ring)}) {
        if (view != nullptr)
            view->setGeometry(area);
    }
    if (m_background != nullptr) {
        for (QWidget* ground : m_background->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
            ground->setGeometry(area);
    }
    if (m_hintLayer != nullptr)
        m_hintLayer->setGeometry(area);

    const QRect notices = noticesHost()->rect();
    const int maxNotice = std::max(0, notices.width() - 20);
    const QSize label = m_loadingLabel->sizeHint();
    m_loadingLabel->setGeometry(QRect(
        QPoint(notices.center().x() - label.width() / 2 + 1, notices.center().y() - label.height() / 2 + 1), label));
    if (m_spinner != nullptr)
        m_spinner->move(area.center().x() - m_spinner->width() / 2 + 1,
                        area.center().y() - m_spinner->height() / 2 + 1);
    const QSize stream = m_streamNotice->sizeFor(maxNotice);
    m_streamNotice->setGeometry((notices.width() - stream.width()) / 2, (notices.height() - stream.height()) / 2,
                                stream.width(), stream.height());
    const QSize stills = m_stillsNotice->sizeFor(maxNotice);
    m_stillsNotice->setGeometry((notices.width() - stills.width()) / 2, 42, stills.width(), stills.height());
    layoutChrome();
}

void PopupWindow::layoutChrome()
{
    if (m_closeButton == nullptr)
        return;
    const int width = m_chrome->width();
    const int height = m_chrome->height();
    m_closeButton->move(width - closeInset - buttonDiameter, buttonTop);
    m_muteButton->move(width - muteInset - buttonDiameter, buttonTop);
    m_settingsButton->move(width - settingsInset - buttonDiameter, buttonTop);

    if (m_chipView != nullptr) {
        const int leftLimit = 10;
        const int rightLimit = m_settingsButton->x() - 8;
        const int room = std::max(0, rightLimit - leftLimit);
        const QSize hint = m_chipView->sizeHint();
        const int chipWidth = std::min(hint.width(), room);
        // Centred when it fits, else pushed right of the leading limit.
        int x = (width - chipWidth) / 2;
        x = std::clamp(x, leftLimit, std::max(leftLimit, rightLimit - chipWidth));
        const int centreY = buttonTop + buttonDiameter / 2;
        m_chipView->setGeometry(x, centreY - hint.height() / 2, chipWidth, hint.height());
    }
    if (m_pill != nullptr) {
        const QSize pill = m_pill->sizeHint();
        const int margin = ActionPillView::shadowMargin;
        m_pill->setGeometry((width - pill.width()) / 2, height - 12 - (pill.height() - margin), pill.width(),
                            pill.height());
    }
    if (m_muteMenu != nullptr) {
        const QSize menu = m_muteMenu->sizeHint();
        const int margin = PopupMuteMenuView::shadowMargin;
        m_muteMenu->setGeometry(width - 10 - (menu.width() - margin), 40 - margin, menu.width(), menu.height());
    }
}

void PopupWindow::paintEvent(QPaintEvent*)
{
    // The ground widgets paint everything; a translucent window stays
    // clear where they don't. While a miniature's card slides in its
    // widened window, the card draws its own soft shadow here.
    if (!m_miniatureCard || !m_miniatureCard->isSliding())
        return;
    QPainter painter(this);
    m_miniatureCard->paintSlideShadow(painter);
}

void PopupWindow::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    m_services.desktop->panelShown(windowHandle());
    // A popup that opens under a resting pointer is held from the start,
    // whether or not the window is told that the pointer entered it.
    if (!isMiniature())
        QTimer::singleShot(0, this, [this] { refreshPointer(false); });
}

void PopupWindow::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        update();
}

// --- Compact state of miniatures ---

bool PopupWindow::isCompact() const
{
    return m_miniatureCard && m_miniatureCard->isCompact();
}

void PopupWindow::compactChanged(bool compact)
{
    if (m_spinner != nullptr) {
        auto* spinner = static_cast<SpinnerView*>(m_spinner);
        spinner->setVisible(compact && spinner->isSpinning());
    }
    if (compact) {
        if (m_muteMenu != nullptr)
            m_muteMenu->hide();
        if (m_talk && m_talk->isMenuVisible())
            m_talk->hideMenu();
    }
    updateZoomCursor();
}

// --- Playback and pictures ---

void PopupWindow::connectStream()
{
    if (m_streamConnected)
        return;
    m_streamConnected = true;
    m_player->stream().play(m_config.order.streamURL, m_config.order.soundEnabled,
                            weakly(this, [](PopupWindow& w) { w.firstPicture(); }));
}

void PopupWindow::startPlayback()
{
    if (m_config.order.cropRegion) {
        const CameraCrop& crop = *m_config.order.cropRegion;
        m_player->applyCrop(QRectF(crop.x, crop.y, crop.width, crop.height));
    }
    if (m_config.order.initialZoom) {
        const double factor = panFactorForRestore();
        const SavedCameraZoom& zoom = *m_config.order.initialZoom;
        m_player->applyZoom(zoom.scale, QPointF(zoom.panOffsetX * factor, zoom.panOffsetY * factor));
    }
    connectStream();
}

double PopupWindow::currentVideoWidth() const
{
    const double width = m_player->width();
    return width > 0 ? width : double(geometry().width());
}

double PopupWindow::panFactorForRestore()
{
    if (!m_zoomMemory.referenceWidth)
        return 1.0;
    layoutHost();
    return m_zoomMemory.restoreFactor(currentVideoWidth());
}

void PopupWindow::markPictureShown()
{
    m_hasPicture = true;
    const auto waiters = std::exchange(m_pictureWaiters, {});
    for (const auto& waiter : waiters)
        waiter();
}

void PopupWindow::endLoading()
{
    if (!m_streamLoading)
        return;
    m_streamLoading = false;
    if (m_spinner != nullptr)
        static_cast<SpinnerView*>(m_spinner)->stop();
}

void PopupWindow::firstPicture()
{
    if (m_closed)
        return;
    markPictureShown();
    stopStills();
    endLoading();
    // The video shows through as the still and the label fade out.
    auto* fade = new QVariantAnimation(this);
    fade->setStartValue(1.0);
    fade->setEndValue(0.0);
    fade->setDuration(pictureFadeMs);
    connect(fade, &QVariantAnimation::valueChanged, this,
            [this](const QVariant& value) { m_stillOpacity->setOpacity(value.toDouble()); });
    connect(fade, &QVariantAnimation::finished, this, [this] {
        m_loadingLabel->hide();
        m_still->hide();
    });
    fade->start(QAbstractAnimation::DeleteWhenStopped);
    // At its start value the still hides the picture as before; the first
    // step that lets it through goes out now, not at the clock's next tick.
    fade->setCurrentTime(animationStepMs);
}

void PopupWindow::streamUnavailable(const QString& text)
{
    m_loadingLabel->hide();
    endLoading();
    m_streamNotice->show(text, false);
    layoutHost();
}

void PopupWindow::pictureStopped()
{
    if (m_closed)
        return;
    if (m_chipView != nullptr)
        m_chipView->setStale(true);
    if (!m_stills.isRunning()) {
        m_stillsNotice->show(stoppedText, true);
        layoutHost();
    }
}

void PopupWindow::startStills(const QString& notice)
{
    if (m_closed)
        return;
    m_loadingLabel->hide();
    endLoading();
    m_stillsNotice->show(notice, true);
    layoutHost();
    m_stills.start(m_config.order.snapshotSource);
}

void PopupWindow::showStill(const QImage& image)
{
    m_still->setImage(image);
    m_still->show();
    m_stillOpacity->setOpacity(1.0);
    markPictureShown();
}

void PopupWindow::stopStills()
{
    m_stills.stop();
    m_stillsNotice->hide();
}

void PopupWindow::whenPictureShown(double timeoutSeconds, std::function<void()> action)
{
    if (m_hasPicture) {
        action();
        return;
    }
    auto once = std::make_shared<std::function<void()>>(std::move(action));
    auto run = [once] {
        if (*once) {
            auto act = std::exchange(*once, nullptr);
            act();
        }
    };
    m_pictureWaiters.append(run);
    m_services.timers->after(std::max(0.0, timeoutSeconds), this, run);
}

// --- Auto-close ---

PopupAutoClose::Kind PopupWindow::autoCloseKind() const
{
    return m_config.order.miniature ? PopupAutoClose::Kind::miniatureClock : PopupAutoClose::Kind::countdown;
}

void PopupWindow::restartAutoClose(double seconds)
{
    m_autoClose.restart(seconds);
}

void PopupWindow::startAutoCloseClock()
{
    m_autoClose.startClock();
}

void PopupWindow::setAutoClosePaused(bool paused)
{
    m_autoClose.setPaused(paused);
}

void PopupWindow::beginHold()
{
    if (m_holds++ > 0)
        return;
    holdEscape(false);
    m_autoClose.setHeld(true);
}

void PopupWindow::endHold()
{
    if (--m_holds > 0)
        return;
    // The question or dialog may have been answered with the keyboard while
    // the pointer went elsewhere: the popup's hover is told again from where
    // the pointer is now, before the auto-close learns that the hold ended.
    refreshPointer(true);
    m_autoClose.setHeld(false);
    emit holdReleased();
}

bool PopupWindow::isHeldOpen() const
{
    return (m_muteMenu != nullptr && !m_muteMenu->isHidden()) || (m_talk && m_talk->isMenuVisible()) || isBusy();
}

bool PopupWindow::isBusy() const
{
    return isTalking() || isHeld();
}

bool PopupWindow::isTalking() const
{
    return m_talk && m_talk->isActive();
}

bool PopupWindow::showsResults() const
{
    // An open popup is on screen; a miniature's card hides its buttons.
    return !m_closing && !m_closed && !isCompact();
}

// --- Input ---

void PopupWindow::holdEscape(bool inside)
{
    PopupEscapeKey* const escape = m_services.escapeKey.data();
    if (escape == nullptr)
        return;
    // While a question or dialog of this popup runs, Escape is theirs.
    if (inside && !m_closed && !isHeld())
        escape->pointerEntered(this, weakly(this, [](PopupWindow& w) { w.handleEscape(); }));
    else
        escape->pointerLeft(this);
}

void PopupWindow::refreshPointer(bool report)
{
    if (m_closed || !isVisible())
        return;
    // Where the pointer really is: enter and leave reports can be missed
    // (a window that maps under a resting pointer, a question box over the
    // popup that the pointer left for elsewhere).
    const bool ignoresMouse = m_miniatureCard && m_miniatureCard->ignoresMouseEvents();
    const bool inside = !ignoresMouse && m_clickCatcher->coversScreenPoint(QCursor::pos());
    if (inside != m_clickCatcher->isPointerInside())
        m_clickCatcher->setPointerInside(inside); // reports the change
    else if (report)
        pointerMoved(inside);
    else
        holdEscape(inside);
}

void PopupWindow::pointerMoved(bool inside)
{
    holdEscape(inside);
    if (m_config.order.miniature) {
        if (onHoverChange)
            onHoverChange(inside);
    } else {
        m_autoClose.setPointerInside(inside);
    }
}

void PopupWindow::clicked()
{
    if (isCompact()) {
        if (!compactClickCloses || compactClickCloses())
            closePopup();
        return;
    }
    // A zoomed-in picture is panned, not closed, by a click.
    if (!closeOpenMenu() && !m_player->zoom().isZoomedIn())
        closePopup();
}

bool PopupWindow::closeOpenMenu()
{
    if (m_talk && m_talk->isMenuVisible()) {
        m_talk->hideMenu();
        return true;
    }
    if (m_muteMenu != nullptr && !m_muteMenu->isHidden()) {
        m_muteMenu->hide();
        return true;
    }
    return false;
}

QPointF PopupWindow::toVideoPoint(QPointF point) const
{
    // The video's zoom works y-up from its bottom-left corner.
    const QPointF inVideo = m_player->mapFromGlobal(m_clickCatcher->mapToGlobal(point));
    return {inVideo.x(), double(m_player->height()) - inVideo.y()};
}

void PopupWindow::updateZoomCursor()
{
    m_clickCatcher->refreshCursor();
    // The chrome lies over the picture: its empty parts show the same hand.
    if (m_clickCatcher->testAttribute(Qt::WA_SetCursor))
        m_chrome->setCursor(m_clickCatcher->cursor());
    else
        m_chrome->unsetCursor();
}

void PopupWindow::scrolled(double delta, QPointF point)
{
    if (isCompact())
        return;
    m_player->setZoom((1.0 + delta * 0.01) * m_player->zoomScale(), toVideoPoint(point));
    updateZoomCursor();
    scheduleZoomSave();
}

void PopupWindow::magnified(double amount, QPointF point)
{
    if (isCompact())
        return;
    m_player->setZoom((1.0 + amount) * m_player->zoomScale(), toVideoPoint(point));
    updateZoomCursor();
    scheduleZoomSave();
}

void PopupWindow::dragged(QPointF delta)
{
    if (isCompact())
        return;
    // Screen drags go down where the video's y goes up.
    m_player->pan(QPointF(delta.x(), -delta.y()));
    scheduleZoomSave();
}

void PopupWindow::scheduleZoomSave()
{
    if (!m_config.order.rememberZoom)
        return;
    m_zoomMemory.changed();
}

void PopupWindow::saveZoom(double scale, QPointF pan)
{
    if (m_config.order.onWillClose)
        m_config.order.onWillClose(scale, pan);
}

void PopupWindow::keyPressEvent(QKeyEvent* event)
{
    // Popups never take the keyboard focus (Escape reaches them through
    // PopupEscapeKey); a key sent to the window itself is handled the same.
    if (event->key() == Qt::Key_Escape) {
        event->accept();
        handleEscape();
        return;
    }
    QWidget::keyPressEvent(event);
}

void PopupWindow::handleEscape()
{
    // An open menu closes first, like a click on the picture does.
    if (!closeOpenMenu())
        closePopup();
}

// --- Buttons and menus ---

void PopupWindow::muteTapped()
{
    if (m_muteMenu == nullptr)
        return;
    const bool show = m_muteMenu->isHidden();
    m_muteMenu->setVisible(show);
    if (show) {
        m_muteMenu->raise();
        if (m_talk && m_talk->isMenuVisible())
            m_talk->hideMenu();
    }
}

void PopupWindow::settingsTapped()
{
    if (m_muteMenu != nullptr)
        m_muteMenu->hide();
    if (overlayContent() && overlayContent()->onOpenSettings)
        overlayContent()->onOpenSettings();
}

void PopupWindow::soundToggled(bool enabled, const std::function<void(bool)>& forward)
{
    m_player->stream().applySoundEnabled(enabled);
    if (forward)
        forward(enabled);
}

void PopupWindow::runAction(const CameraAction& action, CircleIconButton* button)
{
    const QString title = action.title.trimmed();
    // The question holds the popup until the action has started, so the
    // popup neither closes nor goes away under it; a deadline that passed
    // meanwhile closes it afterwards.
    std::optional<PopupHold> hold;
    if (action.confirmBeforeRun) {
        hold.emplace(this);
        const QPointer<PopupWindow> self(this);
        const bool accepted = m_services.confirm ? m_services.confirm(this, title) : askToRun(title);
        if (!self || m_closed || !accepted)
            return;
    }
    std::optional<PlayStart> sound;
    if (overlayContent() && overlayContent()->talk && action.soundId && m_services.playAnnouncement)
        sound = m_services.playAnnouncement(*action.soundId, overlayContent()->talk->entryId);

    QPointer<CircleIconButton> target(button);
    if (!action.requestURL()) {
        std::optional<QString> error;
        if (!sound)
            error = QStringLiteral("Ton nicht verfügbar.");
        else if (*sound == PlayStart::busy)
            error = QStringLiteral("Es wird gerade gesprochen.");
        else if (*sound == PlayStart::fileMissing)
            error = QStringLiteral("Die Datei der Ansage fehlt.");
        else if (*sound == PlayStart::notSetUp)
            error = QStringLiteral("Ton nicht verfügbar.");
        if (target)
            target->showResult(error);
        return;
    }
    if (target)
        target->showRunning();
    // The result shows on its button while the person sees the popup; once
    // it has closed, or shrunk into a card without buttons, the service that
    // sent the request lists it elsewhere.
    const QPointer<PopupWindow> self(this);
    auto shown = [self, target, title](const CameraActionRunner::Result& result) {
        const PopupWindow* window = self.data();
        if (window == nullptr || window->m_closed)
            return false;
        const std::optional<QString> error =
            result.ok() ? std::nullopt : std::optional<QString>(result.error().errorDescription());
        // The button ends its run either way, ready for the next press.
        if (target)
            target->showResult(error);
        if (!window->showsResults())
            return false;
        if (error)
            qWarning().noquote() << QStringLiteral("Camera action \"") + title + QStringLiteral("\" failed: ") + *error;
        return true;
    };
    if (m_services.triggerAction) {
        m_services.triggerAction(action, this, [shown](CameraActionRunner::Result result) { shown(result); });
    } else if (m_services.work != nullptr) {
        m_services.work->runAction(action, m_config.order.entryId, shown);
    } else {
        shown(CameraActionRunner::Result(CameraActionError::invalidURL()));
    }
}

bool PopupWindow::askToRun(const QString& title)
{
    // On the heap: the box goes with its popup, whatever happens meanwhile.
    auto* box =
        new QMessageBox(QMessageBox::Question, QString(), QStringLiteral("„") + title + QStringLiteral("“ ausführen?"),
                        QMessageBox::NoButton, this);
    box->setTextFormat(Qt::PlainText);
    // It blocks its own popup only: the status panel, the settings, the help
    // and the other popups go on answering while it waits.
    box->setWindowModality(Qt::WindowModal);
    QPushButton* run = box->addButton(QStringLiteral("Ausführen"), QMessageBox::AcceptRole);
    box->addButton(QStringLiteral("Abbrechen"), QMessageBox::RejectRole);
    placeQuestion(*box);
    m_question = box;
    const QPointer<QMessageBox> guard(box);
    box->exec();
    if (!guard)
        return false;
    const bool accepted = box->clickedButton() == run;
    delete box;
    return accepted;
}

void PopupWindow::placeQuestion(QWidget& box) const
{
    // Over the middle of the popup, on its screen. A position of our own,
    // not one left to the window manager: the popup is outside its care,
    // so it would put the box wherever it finds room.
    if (QLayout* layout = box.layout())
        layout->activate();
    const QSize size = box.sizeHint().expandedTo(box.minimumSizeHint());
    // From where the popup was put, not from what the window system last
    // reported of it.
    const QRect popup(geometry().topLeft() + host()->mapTo(this, QPoint(0, 0)), host()->size());
    QRect frame(QPoint(0, 0), size);
    frame.moveCenter(popup.center());
    if (const QScreen* shown = screen()) {
        const QRect area = shown->availableGeometry();
        frame.moveLeft(std::clamp(frame.left(), area.left(), std::max(area.left(), area.right() + 1 - frame.width())));
        frame.moveTop(std::clamp(frame.top(), area.top(), std::max(area.top(), area.bottom() + 1 - frame.height())));
    }
    box.move(frame.topLeft());
}

// --- Closing ---

void PopupWindow::closePopup()
{
    if (closeInterceptor && !m_closing) {
        m_closing = true;
        m_autoClose.stop();
        if (m_miniatureCard)
            m_miniatureCard->setCompact(true, false);
        // A copy: the presenter may clear the hook while it runs.
        const PopupCloseHook hook = closeInterceptor;
        const QPointer<PopupWindow> self(this);
        if (hook() || !self)
            return;
    }
    finishClose();
}

void PopupWindow::finishClose()
{
    if (m_closed)
        return;
    m_closed = true;
    m_closing = true;
    if (PopupEscapeKey* escape = m_services.escapeKey.data())
        escape->pointerLeft(this);
    // An open question goes with its popup, unanswered.
    if (QMessageBox* question = m_question.data())
        question->reject();
    if (m_talk)
        m_talk->shutDown();
    m_autoClose.stop();
    m_zoomMemory.cancel();
    if (m_config.order.rememberZoom)
        m_zoomMemory.save();
    stopStills();
    m_player->stop();
    hide();
    emit closed();
}
