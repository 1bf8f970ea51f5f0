#include "Views/Popup/PopupController.h"

#include "Platform/ScreenGeometry.h"
#include "Services/Console/ProtectSession.h"
#include "Services/Events/EventLog.h"
#include "Services/Settings/SettingsStore.h"
#include "Services/Shell/StatusPanelModel.h"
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
    }
}

PopupController::~PopupController()
{
    // The windows' close callbacks must not reach back into a half-gone list.
    std::vector<ActivePopup> popups = std::move(m_popups);
    m_popups.clear();
    popups.clear();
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
        if (m_env.settings.popupLayoutMode() == PopupLayoutMode::miniature) {
            openAsMiniature(event, entry, *url, isTrigger);
        } else {
            open(event, entry, *url, isTrigger);
        }
    });
}

bool PopupController::extendExistingPopup(const QUuid& entryId)
{
    for (const ActivePopup& popup : m_popups) {
        if (popup.entryId == entryId && !popup.window->isClosing()) {
            popup.window->restartAutoClose(m_env.settings.autoCloseTimeout());
            return true;
        }
    }
    return false;
}

void PopupController::openAsMiniature(const TriggerEvent& event, const WebhookMapping& mapping,
                                      const QString& streamURL, bool isTrigger)
{
    // The miniature stack is not part of this build yet: the popup opens
    // as a full one.
    open(event, mapping, streamURL, isTrigger);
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
    const QUuid popupId = UuidText::random();
    ActivePopup popup;
    popup.id = popupId;
    popup.entryId = mapping.id();
    popup.window = makeAlarmWindow(event, mapping, streamURL, size, popupId);
    popup.size = size;
    popup.position = mapping.positionOverride.value_or(m_env.settings.defaultPosition());
    PopupWindow* window = popup.window.get();
    m_popups.push_back(std::move(popup));
    relayout();
    window->show();
    window->startPlayback();
    if (isTrigger && mapping.chimeOnOpen && m_env.chime) {
        m_env.chime();
    }
    emit popupOpened(window);
}

std::unique_ptr<PopupWindow> PopupController::makeAlarmWindow(const TriggerEvent& event,
                                                              const WebhookMapping& mapping,
                                                              const QString& streamURL, QSize size,
                                                              const QUuid& popupId)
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

void PopupController::relayout()
{
    QList<ActivePopup*> full;
    for (ActivePopup& popup : m_popups) {
        if (!popup.window->isClosing()) {
            full << &popup;
        }
    }
    QScreen* screen = m_env.targetScreen();
    if (full.isEmpty() || screen == nullptr) {
        return;
    }
    const QRect main = mainScreenGeometry();
    const QRect visibleQt = screen->availableGeometry();
    const Rect visible = ScreenGeometry::fromQt(QRectF(visibleQt), main);
    const double margin = m_env.settings.edgeMargin();
    QList<Size> sizes;
    for (ActivePopup* popup : full) {
        QSize size = popup->size;
        if (auto mapping = m_env.settings.mappingForEntry(popup->entryId)) {
            size = popupSize(*mapping, visibleQt);
        }
        sizes << Size{double(size.width()), double(size.height())};
    }
    const PopupPosition side =
        m_env.settings.showAllActiveCameras() ? m_env.settings.defaultPosition() : full.first()->position;
    PopupAnchor anchor;
    anchor.horizontal =
        side == PopupPosition::right ? PopupAnchor::Horizontal::trailing : PopupAnchor::Horizontal::leading;
    anchor.vertical = PopupAnchor::Vertical::top;
    const QList<Rect> frames = PopupStackLayout::frames(sizes, anchor, visible, margin, stackGap, minimumPopupHeight);
    for (qsizetype i = 0; i < std::min(frames.size(), full.size()); ++i) {
        const QRect frame = ScreenGeometry::toQtFrame(frames[i], main);
        if (m_targetFrames.value(full[i]->id) == frame) {
            continue;
        }
        m_targetFrames.insert(full[i]->id, frame);
        full[i]->window->setGeometry(frame);
    }
}

void PopupController::dismiss(bool keepingBusy)
{
    // Closing may call back into removePopup; walk a copy of the windows.
    QList<QPointer<PopupWindow>> closing;
    for (const ActivePopup& popup : m_popups) {
        if (keepingBusy && popup.window->isHeldOpen()) {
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
    found->window.release()->deleteLater();
    m_popups.erase(found);
    m_targetFrames.remove(id);
    relayout();
}
