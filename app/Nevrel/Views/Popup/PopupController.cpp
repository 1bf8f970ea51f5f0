#include "Views/Popup/PopupController.h"

#include "Platform/ScreenGeometry.h"
#include "Services/Popup/MiniatureMotion.h"
#include "Services/Popup/PopupCoordinator.h"
#include "Services/Settings/SettingsStore.h"
#include "Views/Popup/CropSelectionWindow.h"
#include "Views/Popup/QtMiniaturePlatform.h"
#include "Views/Popup/WindowPositioner.h"

#include "AppCore/PopupLayoutMode.h"
#include "AppCore/PopupStackLayout.h"

#include <QGuiApplication>
#include <QPointer>
#include <QPropertyAnimation>
#include <QScreen>

#include <algorithm>
#include <vector>

namespace {
QRect mainScreenGeometry()
{
    QScreen* screen = QGuiApplication::primaryScreen();
    return screen != nullptr ? screen->geometry() : QRect();
}
} // namespace

PopupController::PopupController(Environment environment, QObject* parent)
    : QObject(parent)
    , m_env(std::move(environment))
{
    if (!m_env.targetScreen) {
        SettingsStore* settings = &m_env.settings;
        m_env.targetScreen = [settings] { return WindowPositioner::targetScreen(settings->screenTarget()); };
    }
    if (auto* application = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        connect(application, &QGuiApplication::screenAdded, this, &PopupController::relayout);
        connect(application, &QGuiApplication::screenRemoved, this, &PopupController::relayout);
        // A screen that changes its size or its free area re-stacks the popups too.
        const auto follow = [this](QScreen* screen) {
            connect(screen, &QScreen::geometryChanged, this, &PopupController::relayout);
            connect(screen, &QScreen::availableGeometryChanged, this, &PopupController::relayout);
        };
        for (QScreen* screen : QGuiApplication::screens()) {
            follow(screen);
        }
        connect(application, &QGuiApplication::screenAdded, this, follow);
        connect(application, &QGuiApplication::primaryScreenChanged, this, &PopupController::relayout);
    }
    m_env.coordinator.setPresenter(this);
    // A zero timer fires once the events waiting now are done: the window is
    // made after start, not during it.
    m_prepareTimer.setSingleShot(true);
    m_prepareTimer.setInterval(0);
    connect(&m_prepareTimer, &QTimer::timeout, this, &PopupController::prepareWindow);
    prepareWhenIdle();
}

PopupController::PopupView::~PopupView()
{
    // Normally taken out before; a window never goes inside its own calls.
    if (window) {
        window.release()->deleteLater();
    }
    if (crop) {
        crop.release()->deleteLater();
    }
}

PopupController::~PopupController()
{
    // The presenter lets go of its windows and panels (on the popups'
    // entries) before they go.
    m_miniatures.reset();
    std::vector<std::unique_ptr<PopupWindow>> windows;
    std::vector<std::unique_ptr<CropSelectionWindow>> crops;
    for (const PopupCoordinator::Popup& popup : m_env.coordinator.popups()) {
        if (PopupView* view = viewOf(popup.id); view != nullptr) {
            if (view->window) {
                windows.push_back(std::move(view->window));
            }
            if (view->crop) {
                crops.push_back(std::move(view->crop));
            }
        }
    }
    // The windows' close callbacks then find no popup to report.
    m_env.coordinator.setPresenter(nullptr);
    windows.clear();
    crops.clear();
    m_prepareTimer.stop();
    m_prepared.reset();
}

void PopupController::prepareWhenIdle()
{
    if (!m_prepared)
        m_prepareTimer.start();
}

void PopupController::prepareWindow()
{
    if (m_prepared)
        return;
    const bool miniature = m_env.settings.popupLayoutMode() == PopupLayoutMode::miniature;
    m_prepared = std::make_unique<PopupWindow>(m_env.windowServices, miniature);
}

std::unique_ptr<PopupWindow> PopupController::makeWindow(PopupWindow::Config config)
{
    std::unique_ptr<PopupWindow> window;
    if (m_prepared && m_prepared->isMiniature() == config.order.miniature) {
        window = std::move(m_prepared);
        window->fill(std::move(config));
    } else {
        // A window of the other kind is of no use to the next popup either.
        m_prepared.reset();
        window = std::make_unique<PopupWindow>(std::move(config), m_env.windowServices);
    }
    // The next one is made when this popup's picture shows (or it gave up
    // waiting for one), once the events waiting then are done.
    QPointer<PopupController> self(this);
    window->whenPictureShown(MiniatureMotion::pictureWait, [self] {
        if (self)
            self->prepareWhenIdle();
    });
    return window;
}

MiniatureStackPresenter& PopupController::miniatures()
{
    if (!m_miniatures) {
        std::function<bool()> motion = m_env.reduceMotion;
        m_miniaturePlatform = std::make_unique<QtMiniaturePlatform>(*m_env.windowServices.timers,
                                                                    [motion] { return motion && motion(); });
        QPointer<PopupController> self(this);
        m_miniatures = std::make_unique<MiniatureStackPresenter>(
            [self] {
                const PopupController* controller = self.data();
                return controller ? controller->miniatureEnvironment() : MiniatureStackPresenter::Environment();
            },
            m_miniaturePlatform->platform(),
            [self](const QUuid& id) -> MiniatureStackPresenter::Card* {
                const PopupController* controller = self.data();
                PopupView* view = controller ? controller->viewOf(id) : nullptr;
                return view != nullptr ? &view->card : nullptr;
            });
    }
    return *m_miniatures;
}

bool PopupController::reduceMotion() const
{
    return m_env.reduceMotion && m_env.reduceMotion();
}

bool PopupController::isLeaving(const QUuid& id) const
{
    // Only a miniature can leave; a presenter not made yet holds none.
    return m_miniatures && m_miniatures->phase(id) == MiniaturePhase::leaving;
}

PopupController::PopupView* PopupController::viewOf(const QUuid& id) const
{
    // Every view on the coordinator's entries is one of this controller's.
    return static_cast<PopupView*>(m_env.coordinator.view(id));
}

PopupWindow* PopupController::windowOf(const QUuid& id) const
{
    const PopupView* view = viewOf(id);
    return view != nullptr ? view->window.get() : nullptr;
}

CropSelectionWindow* PopupController::cropOf(const QUuid& id) const
{
    const PopupView* view = viewOf(id);
    return view != nullptr ? view->crop.get() : nullptr;
}

bool PopupController::attach(const QUuid& id, std::unique_ptr<PopupWindow> window)
{
    auto view = std::make_unique<PopupView>();
    view->window = std::move(window);
    return m_env.coordinator.attachView(id, std::move(view));
}

int PopupController::popupCount() const
{
    return static_cast<int>(m_env.coordinator.popups().size());
}

QList<PopupWindow*> PopupController::windows() const
{
    QList<PopupWindow*> result;
    for (const PopupCoordinator::Popup& popup : m_env.coordinator.popups()) {
        if (PopupWindow* w = windowOf(popup.id)) {
            result << w;
        }
    }
    return result;
}

CropSelectionWindow* PopupController::cropSelection() const
{
    for (const PopupCoordinator::Popup& popup : m_env.coordinator.popups()) {
        if (CropSelectionWindow* crop = cropOf(popup.id)) {
            return crop;
        }
    }
    return nullptr;
}

std::optional<QRect> PopupController::visibleArea() const
{
    const QScreen* screen = m_env.targetScreen();
    if (screen == nullptr) {
        return std::nullopt;
    }
    return screen->availableGeometry();
}

void PopupController::openPopup(const PopupOrder& order)
{
    PopupWindow::Config config;
    config.order = order;
    config.showsOverlay = true;
    auto openSettings = m_env.openCameraSettings;
    const QUuid entryId = order.entryId;
    config.order.overlay.onOpenSettings = [openSettings, entryId] {
        if (openSettings) {
            openSettings(entryId);
        }
    };
    const QUuid popupId = order.id;
    std::unique_ptr<PopupWindow> owned = makeWindow(std::move(config));
    PopupWindow* window = owned.get();
    connect(window, &PopupWindow::closed, this, [this, popupId] { removePopup(popupId); });
    if (!attach(popupId, std::move(owned))) {
        return;
    }
    // The stream connects while the window is placed and maps.
    window->connectStream();
    if (order.miniature) {
        // The presenter gives the card the width its saved zoom refers to,
        // so crop and zoom come after it.
        miniatures().add(popupId, window, Size{double(order.size.width()), double(order.size.height())},
                         order.slidesInAtOnce);
        window->startPlayback();
    } else {
        relayout();
        window->startPlayback();
        window->show();
    }
    emit popupOpened(window);
}

bool PopupController::openCropPopup(const CropPopupOrder& order)
{
    QScreen* screen = m_env.targetScreen();
    if (screen == nullptr) {
        return false;
    }
    const QList<QRect> frames = stackFrames({order.size}, order.side, *screen);
    if (frames.isEmpty()) {
        return false;
    }
    // Where a single full popup of this camera would stand.
    const QRect frame = frames.first();
    const QUuid popupId = order.id;

    CropSelectionWindow::Config config;
    config.size = frame.size();
    config.streamURL = order.streamURL;
    const QSizeF reference(frame.size());
    auto save = order.onCropSave;
    config.onSave = [save, reference](const CameraCrop& crop, QSizeF selection) {
        if (save) {
            save(crop, selection, reference);
        }
    };
    const PopupWindow::Services& popups = m_env.windowServices;
    CropSelectionWindow::Services services;
    services.router = popups.router;
    services.tunnel = popups.tunnel;
    services.desktop = popups.desktop;
    services.escapeKey = popups.escapeKey;
    services.playerFactory = popups.playerFactory;
    services.timers = popups.timers;
    services.watchdogTiming = popups.watchdogTiming;
    auto view = std::make_unique<PopupView>();
    view->crop = std::make_unique<CropSelectionWindow>(std::move(config), std::move(services));
    CropSelectionWindow* window = view->crop.get();
    connect(window, &CropSelectionWindow::closed, this, [this, popupId] { removePopup(popupId); });
    if (!m_env.coordinator.attachView(popupId, std::move(view))) {
        return false;
    }
    window->setGeometry(frame);
    window->show();
    window->startPlayback();
    return true;
}

void PopupController::restartAutoClose(const QUuid& id, double seconds)
{
    if (PopupWindow* w = windowOf(id)) {
        w->restartAutoClose(seconds);
    }
}

void PopupController::closePopup(const QUuid& id)
{
    if (PopupWindow* w = windowOf(id)) {
        w->closePopup();
    } else if (CropSelectionWindow* crop = cropOf(id)) {
        crop->closePopup();
    }
}

void PopupController::closeAtOnce(const QUuid& id)
{
    if (PopupWindow* w = windowOf(id)) {
        w->closeInterceptor = nullptr;
        w->finishClose();
    } else if (CropSelectionWindow* crop = cropOf(id)) {
        crop->finishClose();
    }
}

PopupPresenter::WindowState PopupController::windowState(const QUuid& id) const
{
    if (const CropSelectionWindow* crop = cropOf(id)) {
        // Never busy, and it stays until it is closed.
        return WindowState{crop->isClosing(), false, false, false};
    }
    const PopupWindow* w = windowOf(id);
    if (w == nullptr) {
        // Already gone: nothing to extend or to close.
        return WindowState{true, false, false, false};
    }
    return WindowState{w->isClosing(), isLeaving(id), w->isTalking(), w->isHeld()};
}

void PopupController::settingChanged(Change change)
{
    switch (change) {
    case Change::miniatureVolume:
        miniatures().applyVolume();
        break;
    case Change::miniatureSide:
        miniatures().relayout();
        break;
    case Change::layoutMode:
        // A window made ahead for the other layout gives way to one of this.
        m_prepared.reset();
        prepareWhenIdle();
        break;
    }
}

QList<QRect> PopupController::stackFrames(const QList<QSize>& sizes, PopupPosition side, const QScreen& screen) const
{
    const QRect main = mainScreenGeometry();
    const Rect visible = ScreenGeometry::fromQt(QRectF(screen.availableGeometry()), main);
    QList<Size> layoutSizes;
    for (const QSize& size : sizes) {
        layoutSizes << Size{double(size.width()), double(size.height())};
    }
    PopupAnchor anchor;
    anchor.horizontal =
        side == PopupPosition::right ? PopupAnchor::Horizontal::trailing : PopupAnchor::Horizontal::leading;
    anchor.vertical = PopupAnchor::Vertical::top;
    QList<QRect> frames;
    for (const Rect& frame : PopupStackLayout::frames(layoutSizes, anchor, visible, m_env.settings.edgeMargin(),
                                                      stackGap, minimumPopupHeight)) {
        frames << ScreenGeometry::toQtFrame(frame, main);
    }
    return frames;
}

void PopupController::relayout()
{
    if (m_miniatures) {
        m_miniatures->relayout();
    }
    struct Full {
        const PopupCoordinator::Popup* popup;
        PopupWindow* window;
    };
    QList<Full> full;
    for (const PopupCoordinator::Popup& popup : m_env.coordinator.popups()) {
        PopupWindow* w = windowOf(popup.id);
        if (!popup.fixedSize && !popup.isMiniature && w != nullptr && !w->isClosing()) {
            full << Full{&popup, w};
        }
    }
    QScreen* screen = m_env.targetScreen();
    if (full.isEmpty() || screen == nullptr) {
        return;
    }
    const QRect visibleQt = screen->availableGeometry();
    QList<QSize> sizes;
    for (const Full& entry : full) {
        QSize size = entry.popup->size;
        if (auto mapping = m_env.settings.mappingForEntry(entry.popup->entryId)) {
            size = m_env.coordinator.popupSize(*mapping, visibleQt);
        }
        sizes << size;
    }
    const PopupPosition side = m_env.coordinator.fullStackSide(*full.first().popup);
    const QList<QRect> frames = stackFrames(sizes, side, *screen);
    const bool reduced = reduceMotion();
    for (qsizetype i = 0; i < std::min(frames.size(), full.size()); ++i) {
        const QRect& frame = frames[i];
        PopupView* view = viewOf(full[i].popup->id);
        if (view->targetFrame == frame) {
            continue;
        }
        view->targetFrame = frame;
        PopupWindow* window = full[i].window;
        const QRect current = window->geometry();
        const QRect main = mainScreenGeometry();
        if (MiniatureMotion::animatesPlacement(false, reduced, window->isVisible(),
                                               ScreenGeometry::fromQt(QRectF(current), main),
                                               ScreenGeometry::fromQt(QRectF(frame), main))) {
            // The running move of this window, if any, gives way to the new one.
            auto* animation = new QPropertyAnimation(window, "geometry", window);
            animation->setObjectName(QStringLiteral("stackMove"));
            for (QPropertyAnimation* running :
                 window->findChildren<QPropertyAnimation*>(QStringLiteral("stackMove"), Qt::FindDirectChildrenOnly)) {
                if (running != animation) {
                    running->stop();
                    running->deleteLater();
                }
            }
            animation->setDuration(int(MiniatureMotion::moveDuration * 1000));
            animation->setEasingCurve(MiniatureMotion::move());
            animation->setStartValue(current);
            animation->setEndValue(frame);
            animation->start(QAbstractAnimation::DeleteWhenStopped);
        } else {
            window->setGeometry(frame);
        }
    }
}

MiniatureStackPresenter::Environment PopupController::miniatureEnvironment() const
{
    MiniatureStackPresenter::Environment env;
    SettingsStore& settings = m_env.settings;
    QScreen* screen = m_env.targetScreen();
    const QRect main = mainScreenGeometry();
    const double margin = settings.edgeMargin();
    if (screen != nullptr) {
        env.visible = ScreenGeometry::fromQt(QRectF(screen->availableGeometry()), main);
        env.screenFrame = ScreenGeometry::fromQt(QRectF(screen->geometry()), main);
    }
    env.margin = margin;
    env.volume = settings.miniatureVolume() / 100.0;

    // The column stays on the side of its oldest live miniature.
    PopupPosition side = settings.defaultPosition();
    if (!settings.showAllActiveCameras()) {
        for (const PopupCoordinator::Popup& popup : m_env.coordinator.popups()) {
            if (!popup.isMiniature || isLeaving(popup.id)) {
                continue;
            }
            if (auto mapping = settings.mappingForEntry(popup.entryId)) {
                side = mapping->positionOverride.value_or(settings.defaultPosition());
            } else {
                side = popup.position;
            }
            break;
        }
    }
    env.side = side == PopupPosition::right ? PopupAnchor::Horizontal::trailing : PopupAnchor::Horizontal::leading;

    struct Known {
        QUuid entryId;
        QSize size;
    };
    QHash<QUuid, Known> known;
    for (const PopupCoordinator::Popup& popup : m_env.coordinator.popups()) {
        known.insert(popup.id, Known{popup.entryId, popup.size});
    }
    const QRect visibleQt = screen != nullptr ? screen->availableGeometry() : QRect();
    QPointer<const PopupController> self(this);
    env.fullSize = [self, known, visibleQt](const QUuid& id) -> std::optional<Size> {
        const auto found = known.constFind(id);
        if (found == known.constEnd()) {
            return std::nullopt;
        }
        QSize size = found->size;
        if (const PopupController* controller = self.data()) {
            if (auto mapping = controller->m_env.settings.mappingForEntry(found->entryId)) {
                size = controller->m_env.coordinator.popupSize(*mapping, visibleQt);
            }
        }
        return Size{double(size.width()), double(size.height())};
    };
    return env;
}

void PopupController::removePopup(const QUuid& id)
{
    PopupView* view = viewOf(id);
    if (view == nullptr || (!view->window && !view->crop)) {
        return;
    }
    // The window is in its own close callback: let it finish before it goes.
    // A question or dialog it opened still runs on it: it goes after that.
    if (view->crop) {
        view->crop.release()->deleteLater();
    } else if (PopupWindow* window = view->window.release(); window->isHeld()) {
        connect(window, &PopupWindow::holdReleased, window, &QObject::deleteLater);
    } else {
        window->deleteLater();
    }
    // The miniature leaves the column while its card is still there.
    const bool miniature = m_miniatures && m_miniatures->contains(id);
    if (miniature) {
        m_miniatures->remove(id);
    }
    m_env.coordinator.forget(id);
    // A popup that closed before its picture showed leaves no window made
    // ahead behind it either.
    prepareWhenIdle();
    if (!miniature) {
        relayout();
    }
}
