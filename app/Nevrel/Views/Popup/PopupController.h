#pragma once

#include "Models/PopupPosition.h"
#include "Models/TriggerEvent.h"
#include "Models/WebhookMapping.h"
#include "Views/Popup/MiniatureStackPresenter.h"
#include "Views/Popup/PopupWindow.h"

#include "AppCore/Date.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QRect>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>

class EventLog;
class ProtectSession;
class QScreen;
class QtMiniaturePlatform;
class SettingsStore;

// Decides what every trigger does and owns the open popups: finds the camera
// entry, records the event, holds it back while muted or during
// do-not-disturb, lengthens the popup already open for the camera or opens a
// new one with the live picture, and stacks the popups at the screen edge.
class PopupController : public QObject {
    Q_OBJECT
public:
    struct Environment {
        SettingsStore& settings;
        EventLog& events;
        ProtectSession& session;
        // What every popup window is built with (router, desktop, …).
        PopupWindow::Services windowServices;
        // The desktop's do-not-disturb is on now.
        std::function<bool()> doNotDisturbActive;
        // The screen popups go to; null when there is no screen at all.
        // Nothing: the screen the settings choose.
        std::function<QScreen*()> targetScreen;
        // Opens the settings window on a camera entry.
        std::function<void(const QUuid& entryId)> openCameraSettings;
        std::function<Date()> now = [] { return Date::now(); };
        // Plays the chime of a newly opened popup.
        std::function<void()> chime;
        // The desktop asks for reduced motion; read at every decision.
        // Empty: never.
        std::function<bool()> reduceMotion;
    };

    static constexpr double stackGap = 12.0;
    static constexpr double minimumPopupHeight = 160.0;

    explicit PopupController(Environment environment, QObject* parent = nullptr);
    ~PopupController() override;

    // Every trigger from the relay and the console comes in here.
    void show(const TriggerEvent& event);
    // Opens a camera's popup by hand (hotkey, status panel): no event is
    // recorded, nothing is held back, no chime.
    void showManualPopup(const WebhookMapping& mapping, const QString& alarmNameFallback);
    // Closes every popup; with `keepingBusy`, those whose camera is talking
    // or whose question is open stay, and so does every miniature that is
    // already sliding out.
    void dismiss(bool keepingBusy);
    // Closes every popup and opens the camera's picture, uncropped, with
    // the crop editor; a saved crop goes to the camera entry.
    void showCropSelection(const WebhookMapping& mapping);

    int popupCount() const { return static_cast<int>(m_popups.size()); }
    QList<PopupWindow*> windows() const;
    // The presenter of the miniature popups; made on first use.
    MiniatureStackPresenter& miniatures();

    // The first kind in display order that the event carries and the entry
    // listens to.
    static std::optional<QString> kindLabel(const TriggerEvent& event, const WebhookMapping& mapping);
    // Whether the popup gets a camera-sound button: unless the console lists
    // the entry's camera without a microphone.
    bool mayHaveMicrophone(const WebhookMapping& mapping) const;

signals:
    // A popup window was built and shown.
    void popupOpened(PopupWindow* window);

private:
    struct ActivePopup {
        QUuid id;
        QUuid entryId;
        std::unique_ptr<PopupWindow> window;
        QSize size;
        PopupPosition position = PopupPosition::right;
        // The crop-selection popup: never moved by the layout.
        bool fixedSize = false;
        bool isMiniature = false;
    };

    std::optional<WebhookMapping> mappingFor(const TriggerEvent& event) const;
    void present(const TriggerEvent& event, bool isTrigger);
    bool extendExistingPopup(const QUuid& entryId);
    void open(const TriggerEvent& event, const WebhookMapping& mapping, const QString& streamURL, bool isTrigger);
    std::unique_ptr<PopupWindow> makeAlarmWindow(const TriggerEvent& event, const WebhookMapping& mapping,
                                                 const QString& streamURL, QSize size, const QUuid& popupId,
                                                 bool miniature);
    void openCropSelection(const WebhookMapping& mapping, const QString& streamURL);
    std::optional<double> aspectRatio(const WebhookMapping& mapping) const;
    QSize popupSize(const WebhookMapping& mapping, const QRect& visible) const;
    // Where a stack of full popups of `sizes` goes on `screen`.
    QList<QRect> stackFrames(const QList<QSize>& sizes, PopupPosition side, const QScreen& screen) const;
    bool reduceMotion() const;
    bool isLeaving(const QUuid& id) const;
    void relayout();
    MiniatureStackPresenter::Environment miniatureEnvironment() const;
    void closePopupsOfOtherLayout();
    void removePopup(const QUuid& id);

    Environment m_env;
    std::vector<ActivePopup> m_popups;
    QHash<QUuid, QRect> m_targetFrames;
    // The miniature platform outlives the presenter it serves.
    std::unique_ptr<QtMiniaturePlatform> m_miniaturePlatform;
    std::unique_ptr<MiniatureStackPresenter> m_miniatures;
};
