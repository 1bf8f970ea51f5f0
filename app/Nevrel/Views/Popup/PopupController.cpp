#include "Views/Popup/PopupController.h"

#include "Platform/ScreenGeometry.h"
#include "Services/Console/ProtectSession.h"
#include "Services/Events/EventLog.h"
#include "Services/Settings/SettingsStore.h"
#include "Services/Popup/MiniatureMotion.h"
#include "Services/Shell/StatusPanelModel.h"
#include "Views/Popup/QtMiniaturePlatform.h"
#include "Views/Popup/WindowPositioner.h"

#include "AppCore/DisplayText.h"
#include "AppCore/PopupLayoutMode.h"
#include "AppCore/PopupSizing.h"
#include "AppCore/PopupStackLayout.h"
#include "AppCore/TriggerKind.h"
#include "AppCore/UuidText.h"

#include <QGuiApplication>
#include <QLoggingCategory>
#include <QPointer>
#include <QPropertyAnimation>
#include <QScreen>
#include <QTimeZone>

#include <algorithm>

namespace {
Q_LOGGING_CATEGORY(lcPopup, "nevrel.popup")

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
    SettingsStore& settings = m_env.settings;
    connect(&settings, &SettingsStore::popupLayoutModeChanged, this, &PopupController::closePopupsOfOtherLayout);
    connect(&settings, &SettingsStore::miniatureVolumeChanged, this, [this] { miniatures().applyVolume(); });
    // Full popups take a new side only at their next layout.
    connect(&settings, &SettingsStore::defaultPositionChanged, this, [this] { miniatures().relayout(); });
}

PopupController::~PopupController()
{
    // The windows' close callbacks must not reach back into a half-gone list.
    std::vector<ActivePopup> popups = std::move(m_popups);
    m_popups.clear();
    // The presenter lets go of its windows and panels before they go.
    m_miniatures.reset();
    popups.clear();
}

MiniatureStackPresenter& PopupController::miniatures()
{
    if (!m_miniatures) {
        std::function<bool()> motion = m_env.reduceMotion;
        m_miniaturePlatform = std::make_unique<QtMiniaturePlatform>([motion] { return motion && motion(); });
        QPointer<PopupController> self(this);
        m_miniatures = std::make_unique<MiniatureStackPresenter>(
            [self] {
                const PopupController* controller = self.data();
                return controller ? controller->miniatureEnvironment() : MiniatureStackPresenter::Environment();
            },
            m_miniaturePlatform->platform());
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

QList<PopupWindow*> PopupController::windows() const
{
    QList<PopupWindow*> result;
    for (const ActivePopup& popup : m_popups) {
        result << popup.window.get();
    }
    return result;
}

std::optional<QString> PopupController::kindLabel(const TriggerEvent& event, const WebhookMapping& mapping)
{
    for (TriggerKind kind : TriggerKinds::displayOrder()) {
        if (event.kinds().contains(kind) && mapping.triggers.contains(kind)) {
            return TriggerKinds::label(kind);
        }
    }
    return std::nullopt;
}

bool PopupController::mayHaveMicrophone(const WebhookMapping& mapping) const
{
    if (!m_env.settings.isProtectConfigured() || !mapping.protectCameraId) {
        return true;
    }
    for (const ProtectCamera& camera : m_env.session.cameras()) {
        if (camera.id == *mapping.protectCameraId) {
            return camera.hasMic;
        }
    }
    // The camera list is not loaded yet, or the camera is gone.
    return true;
}

std::optional<WebhookMapping> PopupController::mappingFor(const TriggerEvent& event) const
{
    if (event.mappingId()) {
        if (auto mapping = m_env.settings.mappingForEntry(*event.mappingId())) {
            return mapping;
        }
    }
    return m_env.settings.mappingForWebhook(event.webhookId());
}

void PopupController::show(const TriggerEvent& event)
{
    const std::optional<WebhookMapping> mapping = mappingFor(event);
    if (mapping) {
        // Recorded before any mute: the log shows what happened, not what was shown.
        m_env.events.record(*mapping, kindLabel(event, *mapping), event.timestamp());
    }
    const Date now = m_env.now();
    if (m_env.settings.muteSchedule().isGloballyMuted(now)) {
        qCInfo(lcPopup) << "Popups muted; skipping popup.";
        return;
    }
    if (mapping && m_env.settings.muteSchedule().isMuted(UuidText::format(mapping->id()), now)) {
        qCInfo(lcPopup) << "Camera muted; skipping popup.";
        return;
    }
    if (m_env.settings.disableDuringDND() && m_env.doNotDisturbActive && m_env.doNotDisturbActive()) {
        qCInfo(lcPopup) << "Do Not Disturb active; skipping popup.";
        return;
    }
    present(event, true);
}

void PopupController::showManualPopup(const WebhookMapping& mapping, const QString& alarmNameFallback)
{
    present(TriggerEvent(mapping.webhookId, std::nullopt, alarmNameFallback, m_env.now(), mapping.id()), false);
}

void PopupController::present(const TriggerEvent& event, bool isTrigger)
{
    const std::optional<WebhookMapping> mapping = mappingFor(event);
    if (!mapping) {
        qCInfo(lcPopup).noquote() << QStringLiteral("No mapping for event: %1 %2")
                                         .arg(event.webhookId(), event.mappingId()
                                                                     ? UuidText::format(*event.mappingId())
                                                                     : QStringLiteral("nil"));
        return;
    }
    if (extendExistingPopup(mapping->id())) {
        return;
    }
    const WebhookMapping entry = *mapping;
    m_env.session.streamURL(entry, this, [this, event, entry, isTrigger](std::optional<QString> url) {
        if (!url) {
            qCInfo(lcPopup).noquote() << QStringLiteral("No stream URL for %1").arg(entry.label);
            return;
        }
        // Another event of this camera may have opened its popup meanwhile.
        if (extendExistingPopup(entry.id())) {
            return;
        }
        open(event, entry, *url, isTrigger);
    });
}

bool PopupController::extendExistingPopup(const QUuid& entryId)
{
    for (const ActivePopup& popup : m_popups) {
        // A miniature sliding out does not come back: the event opens a new popup.
        if (popup.entryId == entryId && !popup.window->isClosing() && !isLeaving(popup.id)) {
            popup.window->restartAutoClose(m_env.settings.autoCloseTimeout());
            return true;
        }
    }
    return false;
}

void PopupController::open(const TriggerEvent& event, const WebhookMapping& mapping, const QString& streamURL,
                           bool isTrigger)
{
    if (!m_env.settings.showAllActiveCameras()) {
        dismiss(true);
    }
    QScreen* screen = m_env.targetScreen();
    if (screen == nullptr) {
        qCWarning(lcPopup) << "No screen to show a popup on.";
        return;
    }
    const QSize size = popupSize(mapping, screen->availableGeometry());
    const bool miniature = m_env.settings.popupLayoutMode() == PopupLayoutMode::miniature;
    const QUuid popupId = UuidText::random();
    ActivePopup popup;
    popup.id = popupId;
    popup.entryId = mapping.id();
    popup.window = makeAlarmWindow(event, mapping, streamURL, size, popupId, miniature);
    popup.size = size;
    popup.position = mapping.positionOverride.value_or(m_env.settings.defaultPosition());
    popup.isMiniature = miniature;
    PopupWindow* window = popup.window.get();
    m_popups.push_back(std::move(popup));
    if (miniature) {
        // A manual popup has no reason to wait for its picture. The
        // presenter gives the card the width its saved zoom refers to, so
        // the playback starts after it.
        miniatures().add(popupId, window, Size{double(size.width()), double(size.height())}, !isTrigger);
        window->startPlayback();
    } else {
        relayout();
        // The stream starts before the window shows: its connection is made
        // while the window maps.
        window->startPlayback();
        window->show();
    }
    if (isTrigger && mapping.chimeOnOpen && m_env.chime) {
        m_env.chime();
    }
    emit popupOpened(window);
}

void PopupController::showCropSelection(const WebhookMapping& mapping)
{
    m_env.session.streamURL(mapping, this, [this, mapping](std::optional<QString> url) {
        if (!url) {
            qCInfo(lcPopup) << "Stream URL required to set crop.";
            return;
        }
        openCropSelection(mapping, *url);
    });
}

void PopupController::openCropSelection(const WebhookMapping& mapping, const QString& streamURL)
{
    dismiss(false);
    QScreen* screen = m_env.targetScreen();
    if (screen == nullptr) {
        qCWarning(lcPopup) << "No screen to show a popup on.";
        return;
    }
    const PopupPosition side = mapping.positionOverride.value_or(m_env.settings.defaultPosition());
    const QSize size = popupSize(mapping, screen->availableGeometry());
    const QList<QRect> frames = stackFrames({size}, side, *screen);
    if (frames.isEmpty()) {
        return;
    }
    // Where a single full popup of this camera would stand.
    const QRect frame = frames.first();
    const QUuid popupId = UuidText::random();
    const QUuid entryId = mapping.id();
    QPointer<PopupController> self(this);

    PopupWindow::Config config;
    config.size = frame.size();
    config.streamURL = streamURL;
    config.cropSelectionMode = true;
    const QSizeF reference(frame.size());
    config.onCropSave = [self, entryId, reference](const CameraCrop& crop, QSizeF selection) {
        if (PopupController* controller = self.data()) {
            controller->m_env.settings.saveCrop(entryId, crop, selection.width(), selection.height(),
                                                reference.width(), reference.height());
        }
    };
    config.onClose = [self, popupId] {
        if (self) {
            self->removePopup(popupId);
        }
    };
    ActivePopup popup;
    popup.id = popupId;
    popup.entryId = entryId;
    popup.window = std::make_unique<PopupWindow>(std::move(config), m_env.windowServices);
    popup.size = frame.size();
    popup.position = side;
    popup.fixedSize = true;
    PopupWindow* window = popup.window.get();
    m_popups.push_back(std::move(popup));
    window->setGeometry(frame);
    window->show();
    window->startPlayback();
    emit popupOpened(window);
}

std::unique_ptr<PopupWindow> PopupController::makeAlarmWindow(const TriggerEvent& event,
                                                              const WebhookMapping& mapping,
                                                              const QString& streamURL, QSize size,
                                                              const QUuid& popupId, bool miniature)
{
    const QString cameraName = StatusPanelModel::displayName(mapping);
    SettingsStore& settings = m_env.settings;
    const QUuid entryId = mapping.id();

    PopupOverlayContent overlay;
    if (mapping.showNameAndTime) {
        const std::optional<QString> kind = kindLabel(event, mapping);
        overlay.chip = [kind, cameraName](Date date) {
            return DisplayText::popupChip(kind, cameraName, date, true, QTimeZone::systemTimeZone());
        };
    }
    overlay.cameraName = cameraName;
    overlay.muteOptions = {settings.muteShort(), settings.muteLong()};
    QPointer<PopupController> self(this);
    // The settings store outlives every popup.
    SettingsStore* store = &settings;
    overlay.onMute = [store, entryId](const MuteDuration& duration) { store->mute(entryId, duration); };
    const PopupWindow::Services& services = m_env.windowServices;
    const bool canTalk = services.canTalk && services.canTalk(mapping);
    if (canTalk) {
        overlay.talk = PopupTalkContent{entryId};
    }
    if (mayHaveMicrophone(mapping)) {
        overlay.sound = PopupSoundContent{mapping.soundEnabled,
                                          [store, entryId](bool enabled) { store->setSoundEnabled(enabled, entryId); }};
    }
    auto openSettings = m_env.openCameraSettings;
    overlay.onOpenSettings = [openSettings, entryId] {
        if (openSettings) {
            openSettings(entryId);
        }
    };

    PopupWindow::Config config;
    config.size = size;
    config.streamURL = streamURL;
    config.soundEnabled = mapping.soundEnabled;
    config.rememberZoom = mapping.rememberZoom;
    if (mapping.rememberZoom) {
        config.initialZoom = mapping.savedZoom;
    }
    config.cropRegion = mapping.crop;
    config.thumbnailDataURI = event.thumbnail();
    config.autoCloseSeconds = settings.autoCloseTimeout();
    for (const CameraAction& action : mapping.actions) {
        const bool playable = action.soundId && canTalk && services.announcementExists
                              && services.announcementExists(*action.soundId);
        if (action.isConfigured() && (action.requestURL() || playable)) {
            config.actions << action;
        }
    }
    config.overlay = std::move(overlay);
    if (mapping.protectCameraId) {
        const QString cameraId = *mapping.protectCameraId;
        ProtectSession* session = &m_env.session;
        config.snapshotSource = [session, cameraId](QObject* context,
                                                    std::function<void(std::optional<QImage>)> done) {
            session->snapshot(cameraId, 0, context, std::move(done));
        };
    }
    config.onWillClose = [store, entryId](double scale, QPointF pan) {
        store->saveZoom(entryId, scale, Point{pan.x(), pan.y()});
    };
    config.miniature = miniature;
    config.onClose = [self, popupId] {
        if (self) {
            self->removePopup(popupId);
        }
    };
    return std::make_unique<PopupWindow>(std::move(config), m_env.windowServices);
}

std::optional<double> PopupController::aspectRatio(const WebhookMapping& mapping) const
{
    if (mapping.crop && mapping.width > 0 && mapping.height > 0) {
        return mapping.width / mapping.height;
    }
    if (mapping.protectCameraId) {
        const auto& ratios = m_env.session.aspectRatios();
        if (auto found = ratios.constFind(*mapping.protectCameraId); found != ratios.constEnd()) {
            return *found;
        }
    }
    return std::nullopt;
}

QSize PopupController::popupSize(const WebhookMapping& mapping, const QRect& visible) const
{
    const Size size = PopupSizing::size(mapping.sizeOverride, aspectRatio(mapping),
                                        Size{double(visible.width()), double(visible.height())},
                                        m_env.settings.edgeMargin());
    return QSize(qRound(size.width), qRound(size.height));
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
    QList<ActivePopup*> full;
    for (ActivePopup& popup : m_popups) {
        if (!popup.fixedSize && !popup.isMiniature && !popup.window->isClosing()) {
            full << &popup;
        }
    }
    QScreen* screen = m_env.targetScreen();
    if (full.isEmpty() || screen == nullptr) {
        return;
    }
    const QRect visibleQt = screen->availableGeometry();
    QList<QSize> sizes;
    for (ActivePopup* popup : full) {
        QSize size = popup->size;
        if (auto mapping = m_env.settings.mappingForEntry(popup->entryId)) {
            size = popupSize(*mapping, visibleQt);
        }
        sizes << size;
    }
    const PopupPosition side =
        m_env.settings.showAllActiveCameras() ? m_env.settings.defaultPosition() : full.first()->position;
    const QList<QRect> frames = stackFrames(sizes, side, *screen);
    const bool reduced = reduceMotion();
    for (qsizetype i = 0; i < std::min(frames.size(), full.size()); ++i) {
        const QRect& frame = frames[i];
        if (m_targetFrames.value(full[i]->id) == frame) {
            continue;
        }
        m_targetFrames.insert(full[i]->id, frame);
        PopupWindow* window = full[i]->window.get();
        const QRect current = window->geometry();
        const QRect main = mainScreenGeometry();
        if (MiniatureMotion::animatesPlacement(false, reduced, window->isVisible(),
                                               ScreenGeometry::fromQt(QRectF(current), main),
                                               ScreenGeometry::fromQt(QRectF(frame), main))) {
            // The running move of this window, if any, gives way to the new one.
            auto* animation = new QPropertyAnimation(window, "geometry", window);
            animation->setObjectName(QStringLiteral("stackMove"));
            for (QPropertyAnimation* running : window->findChildren<QPropertyAnimation*>(
                     QStringLiteral("stackMove"), Qt::FindDirectChildrenOnly)) {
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
        for (const ActivePopup& popup : m_popups) {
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
    for (const ActivePopup& popup : m_popups) {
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
                size = controller->popupSize(*mapping, visibleQt);
            }
        }
        return Size{double(size.width()), double(size.height())};
    };
    return env;
}

void PopupController::closePopupsOfOtherLayout()
{
    const bool miniatureMode = m_env.settings.popupLayoutMode() == PopupLayoutMode::miniature;
    QList<QPointer<PopupWindow>> victims;
    for (const ActivePopup& popup : m_popups) {
        if (!popup.fixedSize && popup.isMiniature != miniatureMode) {
            victims << QPointer<PopupWindow>(popup.window.get());
        }
    }
    // At once, without the miniatures' slide.
    for (const QPointer<PopupWindow>& victim : victims) {
        if (PopupWindow* window = victim.data()) {
            window->closeInterceptor = nullptr;
            window->finishClose();
        }
    }
}

void PopupController::dismiss(bool keepingBusy)
{
    // Closing may call back into removePopup; walk a copy of the windows.
    QList<QPointer<PopupWindow>> closing;
    for (const ActivePopup& popup : m_popups) {
        // A talking popup and one whose question is open stay; an open menu
        // closes with its popup.
        if ((keepingBusy && popup.window->isBusy()) || isLeaving(popup.id)) {
            continue;
        }
        closing << QPointer<PopupWindow>(popup.window.get());
    }
    for (const QPointer<PopupWindow>& window : closing) {
        if (window) {
            window->closePopup();
        }
    }
}

void PopupController::removePopup(const QUuid& id)
{
    const auto found =
        std::find_if(m_popups.begin(), m_popups.end(), [&](const ActivePopup& popup) { return popup.id == id; });
    if (found == m_popups.end()) {
        return;
    }
    // The window is in its own close callback: let it finish before it goes.
    // A question or dialog it opened still runs on it: it goes after that.
    PopupWindow* window = found->window.release();
    if (window->isHeld()) {
        connect(window, &PopupWindow::holdReleased, window, &QObject::deleteLater);
    } else {
        window->deleteLater();
    }
    m_popups.erase(found);
    m_targetFrames.remove(id);
    if (m_miniatures && m_miniatures->contains(id)) {
        m_miniatures->remove(id);
    } else {
        relayout();
    }
}
