#pragma once

#include "Models/PopupPosition.h"
#include "Models/TriggerEvent.h"
#include "Models/WebhookMapping.h"
#include "Services/Popup/PopupPresenter.h"

#include "AppCore/Date.h"

#include <QObject>
#include <QRect>
#include <QSize>
#include <QString>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class EventLog;
class ProtectSession;
class SettingsStore;
struct PopupOrder;

// Decides what every trigger does to the popups: finds the camera entry,
// records the event, holds it back while muted or during do-not-disturb,
// lengthens the popup already open for the camera or orders a new one with
// the controls the camera gets, closes the others when only one camera is
// to show, and opens popups by hand and the crop selection. It keeps the
// one list of open popups, in the order they opened, and with each what
// the view holds of it; the presenter (the popup view) carries the orders
// out on the windows and reports every window that closed. It follows the
// settings the open popups depend on and tells the view what to redo.
class PopupCoordinator : public QObject {
    Q_OBJECT
public:
    struct Environment {
        SettingsStore& settings;
        EventLog& events;
        ProtectSession& session;
        // The desktop's do-not-disturb is on now.
        std::function<bool()> doNotDisturbActive;
        std::function<Date()> now = [] { return Date::now(); };
        // Plays the chime of a newly opened popup.
        std::function<void()> chime;
        // Whether talk and announcements reach the entry's camera (empty:
        // never, so no talk controls and no announcement-only buttons), and
        // whether the sound library holds an announcement.
        std::function<bool(const WebhookMapping&)> canTalk;
        std::function<bool(const QUuid& soundId)> announcementExists;
    };

    // The settings whose change may reach open popups.
    enum class Setting { layoutMode, miniatureVolume, defaultPosition, autoCloseTimeout, edgeMargin };

    // One open popup, oldest first.
    struct Popup {
        QUuid id;
        QUuid entryId;
        QSize size;
        PopupPosition position = PopupPosition::right;
        // The crop-selection popup: never moved by the layout.
        bool fixedSize = false;
        bool isMiniature = false;
        // What the view holds of the popup, attached while it opens.
        std::unique_ptr<PopupPresenter::View> view;
    };

    explicit PopupCoordinator(Environment environment, QObject* parent = nullptr);
    ~PopupCoordinator() override;

    // The view that carries out the orders; null: none (events are still
    // recorded, nothing opens). It must outlive its registration.
    void setPresenter(PopupPresenter* presenter);

    // Every trigger from the relay and the console comes in here.
    void show(const TriggerEvent& event);
    // Opens a camera's popup by hand (hotkey, status panel, test button): no
    // event is recorded, nothing is held back, no chime.
    void showManualPopup(const WebhookMapping& mapping, const QString& alarmNameFallback);
    // Closes every popup; with `keepingBusy`, those whose camera is talking
    // or whose question is open stay, and so does every miniature that is
    // already sliding out.
    void dismiss(bool keepingBusy);
    // Closes every popup and opens the camera's picture, uncropped, with
    // the crop editor; a saved crop goes to the camera entry.
    void showCropSelection(const WebhookMapping& mapping);

    // The presenter reports a window that closed: its popup is forgotten,
    // and what the view held of it goes with it.
    void forget(const QUuid& id);
    // Open popups, oldest first.
    const std::vector<Popup>& popups() const { return m_popups; }
    const Popup* popup(const QUuid& id) const;
    // The screen side of the stack of full popups whose oldest is `oldest`:
    // the default side while every active camera has a popup of its own,
    // else the side that popup opened on.
    PopupPosition fullStackSide(const Popup& oldest) const;
    // The presenter hands over what it holds of a popup it is opening;
    // false (and the view dropped) when the popup is not open.
    bool attachView(const QUuid& id, std::unique_ptr<PopupPresenter::View> view);
    PopupPresenter::View* view(const QUuid& id) const;

    // The popup size of an entry on a screen whose free area is `visible`.
    QSize popupSize(const WebhookMapping& mapping, const QRect& visible) const;
    // The first kind in display order that the event carries and the entry
    // listens to.
    static std::optional<QString> kindLabel(const TriggerEvent& event, const WebhookMapping& mapping);
    // Whether the popup gets a camera-sound button: unless the console lists
    // the entry's camera without a microphone.
    bool mayHaveMicrophone(const WebhookMapping& mapping) const;

private:
    std::optional<WebhookMapping> mappingFor(const TriggerEvent& event) const;
    // Not muted, not held back by do-not-disturb.
    bool mayShow(const std::optional<WebhookMapping>& mapping) const;
    void present(const TriggerEvent& event, bool isTrigger);
    bool extendExistingPopup(const QUuid& entryId);
    void open(const TriggerEvent& event, const WebhookMapping& mapping, const QString& streamURL, bool isTrigger);
    PopupOrder alarmOrder(const TriggerEvent& event, const WebhookMapping& mapping, const QString& streamURL,
                          QSize size, const QUuid& popupId, bool miniature) const;
    void openCropSelection(const WebhookMapping& mapping, const QString& streamURL);
    // Decides what a changed setting does to the open popups.
    void settingChanged(Setting setting);
    void closePopupsOfOtherLayout();

    Environment m_env;
    PopupPresenter* m_presenter = nullptr;
    std::vector<Popup> m_popups;
};
