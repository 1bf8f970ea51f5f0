#include "Services/Popup/PopupCoordinator.h"

#include "Services/Console/ProtectSession.h"
#include "Services/Events/EventLog.h"
#include "Services/Popup/PopupAspectRatio.h"
#include "Services/Popup/PopupOrder.h"
#include "Services/Popup/PopupPresenter.h"
#include "Services/Settings/SettingsStore.h"

#include "AppCore/DisplayText.h"
#include "AppCore/PopupLayoutMode.h"
#include "AppCore/PopupSizing.h"
#include "AppCore/TriggerKind.h"
#include "AppCore/UuidText.h"

#include <QLoggingCategory>
#include <QPointer>
#include <QTimeZone>

#include <algorithm>

namespace {
Q_LOGGING_CATEGORY(lcPopup, "nevrel.popup")
} // namespace

PopupCoordinator::PopupCoordinator(Environment environment, QObject* parent)
    : QObject(parent)
    , m_env(std::move(environment))
{
    SettingsStore* settings = &m_env.settings;
    const auto follow = [this, settings](auto signal, Setting setting) {
        connect(settings, signal, this, [this, setting] { settingChanged(setting); });
    };
    follow(&SettingsStore::popupLayoutModeChanged, Setting::layoutMode);
    follow(&SettingsStore::miniatureVolumeChanged, Setting::miniatureVolume);
    follow(&SettingsStore::defaultPositionChanged, Setting::defaultPosition);
    follow(&SettingsStore::autoCloseTimeoutChanged, Setting::autoCloseTimeout);
    follow(&SettingsStore::edgeMarginChanged, Setting::edgeMargin);
}

PopupCoordinator::~PopupCoordinator() = default;

void PopupCoordinator::setPresenter(PopupPresenter* presenter)
{
    m_presenter = presenter;
    if (presenter == nullptr) {
        // The windows went with their view. Out of the list before the
        // views go.
        std::vector<Popup> gone = std::move(m_popups);
        m_popups.clear();
    }
}

std::optional<QString> PopupCoordinator::kindLabel(const TriggerEvent& event, const WebhookMapping& mapping)
{
    for (TriggerKind kind : TriggerKinds::displayOrder()) {
        if (event.kinds().contains(kind) && mapping.triggers.contains(kind)) {
            return TriggerKinds::label(kind);
        }
    }
    return std::nullopt;
}

bool PopupCoordinator::mayHaveMicrophone(const WebhookMapping& mapping) const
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

QSize PopupCoordinator::popupSize(const WebhookMapping& mapping, const QRect& visible) const
{
    const Size size =
        PopupSizing::size(mapping.sizeOverride, PopupAspectRatio::of(mapping, m_env.session.aspectRatios()),
                          Size{double(visible.width()), double(visible.height())}, m_env.settings.edgeMargin());
    return QSize(qRound(size.width), qRound(size.height));
}

std::optional<WebhookMapping> PopupCoordinator::mappingFor(const TriggerEvent& event) const
{
    if (event.mappingId()) {
        if (auto mapping = m_env.settings.mappingForEntry(*event.mappingId())) {
            return mapping;
        }
    }
    return m_env.settings.mappingForWebhook(event.webhookId());
}

void PopupCoordinator::show(const TriggerEvent& event)
{
    const std::optional<WebhookMapping> mapping = mappingFor(event);
    if (mayShow(mapping)) {
        present(event, true);
    }
    if (mapping) {
        // Recorded whether or not it shows: the log shows what happened, not
        // what was shown. The record refreshes the status panel and asks the
        // console for a snapshot; it waits behind the popup's opening, so the
        // stream starts first.
        QMetaObject::invokeMethod(
            this,
            [this, entry = *mapping, kind = kindLabel(event, *mapping), date = event.timestamp()] {
                m_env.events.record(entry, kind, date);
            },
            Qt::QueuedConnection);
    }
}

bool PopupCoordinator::mayShow(const std::optional<WebhookMapping>& mapping) const
{
    const Date now = m_env.now();
    if (m_env.settings.muteSchedule().isGloballyMuted(now)) {
        qCInfo(lcPopup) << "Popups muted; skipping popup.";
        return false;
    }
    if (mapping && m_env.settings.muteSchedule().isMuted(UuidText::format(mapping->id()), now)) {
        qCInfo(lcPopup) << "Camera muted; skipping popup.";
        return false;
    }
    if (m_env.settings.disableDuringDND() && m_env.doNotDisturbActive && m_env.doNotDisturbActive()) {
        qCInfo(lcPopup) << "Do Not Disturb active; skipping popup.";
        return false;
    }
    return true;
}

void PopupCoordinator::showManualPopup(const WebhookMapping& mapping, const QString& alarmNameFallback)
{
    present(TriggerEvent(mapping.webhookId, std::nullopt, alarmNameFallback, m_env.now(), mapping.id()), false);
}

void PopupCoordinator::present(const TriggerEvent& event, bool isTrigger)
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

bool PopupCoordinator::extendExistingPopup(const QUuid& entryId)
{
    if (m_presenter == nullptr) {
        return false;
    }
    for (const Popup& popup : m_popups) {
        if (popup.entryId != entryId) {
            continue;
        }
        // A miniature sliding out does not come back: the event opens a new popup.
        const PopupPresenter::WindowState state = m_presenter->windowState(popup.id);
        if (!state.closing && !state.leaving) {
            m_presenter->restartAutoClose(popup.id, m_env.settings.autoCloseTimeout());
            return true;
        }
    }
    return false;
}

void PopupCoordinator::open(const TriggerEvent& event, const WebhookMapping& mapping, const QString& streamURL,
                            bool isTrigger)
{
    if (m_presenter == nullptr) {
        return;
    }
    if (!m_env.settings.showAllActiveCameras()) {
        dismiss(true);
    }
    const std::optional<QRect> visible = m_presenter->visibleArea();
    if (!visible) {
        qCWarning(lcPopup) << "No screen to show a popup on.";
        return;
    }
    const QSize size = popupSize(mapping, *visible);
    const bool miniature = m_env.settings.popupLayoutMode() == PopupLayoutMode::miniature;
    Popup popup;
    popup.id = UuidText::random();
    popup.entryId = mapping.id();
    popup.size = size;
    popup.position = mapping.positionOverride.value_or(m_env.settings.defaultPosition());
    popup.isMiniature = miniature;
    // A manual popup has no reason to wait for its picture.
    PopupOrder order = alarmOrder(event, mapping, streamURL, size, popup.id, miniature);
    order.slidesInAtOnce = !isTrigger;
    m_popups.push_back(std::move(popup));
    m_presenter->openPopup(order);
    if (isTrigger && mapping.chimeOnOpen && m_env.chime) {
        m_env.chime();
    }
}

PopupOrder PopupCoordinator::alarmOrder(const TriggerEvent& event, const WebhookMapping& mapping,
                                        const QString& streamURL, QSize size, const QUuid& popupId,
                                        bool miniature) const
{
    const QString cameraName = mapping.displayName();
    SettingsStore& settings = m_env.settings;
    const QUuid entryId = mapping.id();

    PopupOrder order;
    order.id = popupId;
    order.entryId = entryId;
    PopupOverlayContent& overlay = order.overlay;
    if (mapping.showNameAndTime) {
        const std::optional<QString> kind = kindLabel(event, mapping);
        overlay.chip = [kind, cameraName](Date date) {
            return DisplayText::popupChip(kind, cameraName, date, true, QTimeZone::systemTimeZone());
        };
    }
    overlay.cameraName = cameraName;
    overlay.muteOptions = {settings.muteShort(), settings.muteLong()};
    // The settings store outlives every popup.
    SettingsStore* store = &settings;
    overlay.onMute = [store, entryId](const MuteDuration& duration) { store->mute(entryId, duration); };
    const bool canTalk = m_env.canTalk && m_env.canTalk(mapping);
    if (canTalk) {
        overlay.talk = PopupTalkContent{entryId};
    }
    if (mayHaveMicrophone(mapping)) {
        overlay.sound = PopupSoundContent{mapping.soundEnabled,
                                          [store, entryId](bool enabled) { store->setSoundEnabled(enabled, entryId); }};
    }

    order.size = size;
    order.streamURL = streamURL;
    order.soundEnabled = mapping.soundEnabled;
    order.rememberZoom = mapping.rememberZoom;
    if (mapping.rememberZoom) {
        order.initialZoom = mapping.savedZoom;
    }
    order.cropRegion = mapping.crop;
    order.thumbnailDataURI = event.thumbnail();
    order.autoCloseSeconds = settings.autoCloseTimeout();
    for (const CameraAction& action : mapping.actions) {
        const bool playable =
            action.soundId && canTalk && m_env.announcementExists && m_env.announcementExists(*action.soundId);
        if (action.isConfigured() && (action.requestURL() || playable)) {
            order.actions << action;
        }
    }
    if (mapping.protectCameraId) {
        const QString cameraId = *mapping.protectCameraId;
        ProtectSession* session = &m_env.session;
        order.snapshotSource = [session, cameraId](QObject* context, std::function<void(std::optional<QImage>)> done) {
            session->snapshot(cameraId, 0, context, std::move(done));
        };
    }
    order.onWillClose = [store, entryId](double scale, QPointF pan) {
        store->saveZoom(entryId, scale, Point{pan.x(), pan.y()});
    };
    order.miniature = miniature;
    return order;
}

void PopupCoordinator::showCropSelection(const WebhookMapping& mapping)
{
    m_env.session.streamURL(mapping, this, [this, mapping](std::optional<QString> url) {
        if (!url) {
            qCInfo(lcPopup) << "Stream URL required to set crop.";
            return;
        }
        openCropSelection(mapping, *url);
    });
}

void PopupCoordinator::openCropSelection(const WebhookMapping& mapping, const QString& streamURL)
{
    if (m_presenter == nullptr) {
        return;
    }
    dismiss(false);
    const std::optional<QRect> visible = m_presenter->visibleArea();
    if (!visible) {
        qCWarning(lcPopup) << "No screen to show a popup on.";
        return;
    }
    const QUuid entryId = mapping.id();
    Popup popup;
    popup.id = UuidText::random();
    popup.entryId = entryId;
    popup.size = popupSize(mapping, *visible);
    popup.position = mapping.positionOverride.value_or(m_env.settings.defaultPosition());
    popup.fixedSize = true;

    CropPopupOrder order;
    order.id = popup.id;
    order.entryId = entryId;
    order.size = popup.size;
    order.side = popup.position;
    order.streamURL = streamURL;
    QPointer<PopupCoordinator> self(this);
    order.onCropSave = [self, entryId](const CameraCrop& crop, QSizeF selection, QSizeF reference) {
        if (PopupCoordinator* coordinator = self.data()) {
            coordinator->m_env.settings.saveCrop(entryId, crop, selection.width(), selection.height(),
                                                 reference.width(), reference.height());
        }
    };
    m_popups.push_back(std::move(popup));
    if (!m_presenter->openCropPopup(order)) {
        forget(order.id);
    }
}

void PopupCoordinator::settingChanged(Setting setting)
{
    if (m_presenter == nullptr) {
        return;
    }
    switch (setting) {
    case Setting::layoutMode:
        closePopupsOfOtherLayout();
        m_presenter->settingChanged(PopupPresenter::Change::layoutMode);
        break;
    case Setting::miniatureVolume:
        m_presenter->settingChanged(PopupPresenter::Change::miniatureVolume);
        break;
    case Setting::defaultPosition:
        // The miniatures move to the new side at once; full popups take it
        // at their next layout.
        m_presenter->settingChanged(PopupPresenter::Change::miniatureSide);
        break;
    case Setting::autoCloseTimeout:
    case Setting::edgeMargin:
        // An open popup keeps the time it runs and its place: the new
        // duration counts from the next event of its camera, the new
        // margin from the next layout (a popup opening or closing, a
        // screen change).
        break;
    }
}

void PopupCoordinator::closePopupsOfOtherLayout()
{
    const bool miniatureMode = m_env.settings.popupLayoutMode() == PopupLayoutMode::miniature;
    QList<QUuid> victims;
    for (const Popup& popup : m_popups) {
        if (!popup.fixedSize && popup.isMiniature != miniatureMode) {
            victims << popup.id;
        }
    }
    // At once, without the miniatures' slide; the crop selection stays.
    for (const QUuid& id : victims) {
        m_presenter->closeAtOnce(id);
    }
}

void PopupCoordinator::dismiss(bool keepingBusy)
{
    if (m_presenter == nullptr) {
        return;
    }
    // Closing may report back through forget(); decide on all first.
    QList<QUuid> closing;
    for (const Popup& popup : m_popups) {
        const PopupPresenter::WindowState state = m_presenter->windowState(popup.id);
        // A talking popup and one whose question is open stay; an open menu
        // closes with its popup. A miniature sliding out finishes its slide.
        if ((keepingBusy && (state.talking || state.held)) || state.leaving) {
            continue;
        }
        closing << popup.id;
    }
    for (const QUuid& id : closing) {
        m_presenter->closePopup(id);
    }
}

void PopupCoordinator::forget(const QUuid& id)
{
    const auto found =
        std::find_if(m_popups.begin(), m_popups.end(), [&](const Popup& popup) { return popup.id == id; });
    if (found == m_popups.end()) {
        return;
    }
    // Out of the list before its view goes, so nothing the view's end
    // sets off finds the popup half gone.
    std::unique_ptr<PopupPresenter::View> view = std::move(found->view);
    m_popups.erase(found);
}

PopupPosition PopupCoordinator::fullStackSide(const Popup& oldest) const
{
    return m_env.settings.showAllActiveCameras() ? m_env.settings.defaultPosition() : oldest.position;
}

const PopupCoordinator::Popup* PopupCoordinator::popup(const QUuid& id) const
{
    const auto found =
        std::find_if(m_popups.begin(), m_popups.end(), [&](const Popup& popup) { return popup.id == id; });
    return found != m_popups.end() ? &*found : nullptr;
}

bool PopupCoordinator::attachView(const QUuid& id, std::unique_ptr<PopupPresenter::View> view)
{
    for (Popup& popup : m_popups) {
        if (popup.id == id) {
            popup.view = std::move(view);
            return true;
        }
    }
    return false;
}

PopupPresenter::View* PopupCoordinator::view(const QUuid& id) const
{
    const Popup* found = popup(id);
    return found != nullptr ? found->view.get() : nullptr;
}
