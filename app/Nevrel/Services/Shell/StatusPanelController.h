#pragma once

#include "AppCore/Date.h"
#include "Platform/Timers.h"
#include "Services/Shell/StatusPanelState.h"

#include <QObject>
#include <QString>
#include <QUuid>

#include <optional>

class ConnectionRouter;
class EventLog;
class ProtectEventService;
class ProtectSession;
class SettingsStore;
class StatusItemController;
class UpdatePrompter;
class UpdateService;
class WebSocketClient;

// What the status panel and the tray icon's tool tip show, and what the
// panel's mute buttons change, without widgets. It follows the services
// the panel draws from and signals each change; the tray asks it for the
// panel's state and hands it the person's choices. It runs the panel's
// clock too: the event times count from the moment the panel opened, and
// while it is open they move on every 15 s.
class StatusPanelController : public QObject {
    Q_OBJECT
public:
    // What the panel shows comes from these; each must outlive the
    // controller.
    struct Sources {
        SettingsStore& settings;
        EventLog& events;
        WebSocketClient& relay;
        ProtectEventService& protectEvents;
        ProtectSession& session;
        ConnectionRouter& router;
        UpdateService& updates;
        UpdatePrompter& prompter;
        // The connection summary and the menu's camera entries.
        StatusItemController& status;
        // The panel's clock and its tick.
        Timers& timers;
    };

    explicit StatusPanelController(Sources sources, QObject* parent = nullptr);
    ~StatusPanelController() override;

    // The panel as it reads now at the panel's clock (`dark` is left to
    // the view).
    StatusPanelState state() const;
    // The tray icon's tool tip: the status line and why the console cannot
    // be used.
    QString toolTip() const;

    // Without a tray to hold the menu, the panel carries the menu's
    // cameras, its set-up entry and a line on how to open it again.
    void setCarriesMenu(bool carries);

    // Whether a click opens the panel now: not within 0.3 s of its last
    // close (the click that closed it).
    bool opensNow() const;
    // The panel opens: its clock is set to now and ticks from here on.
    void panelOpened();
    // The panel closed: its clock stops.
    void panelClosed();

    // "Aufheben" in a mute row: lifts the mute of that camera entry, or the
    // global one when there is no entry.
    void liftMute(const std::optional<QUuid>& entryId);
    // A mute-all button: mutes every camera for the short or the long
    // duration of the settings.
    void muteAll(bool longDuration);

signals:
    // What the panel or the tool tip shows may have changed.
    void stateChanged();

private:
    void armClock();
    // Why the tunnel does not carry the console, true to whether the console
    // is reached directly; none while nothing fails.
    std::optional<QString> routeProblem() const;

    Sources m_sources;
    Timers::TimerId m_clock = 0;
    Date m_panelNow;
    Date m_lastClose = Date::distantPast();
    bool m_carriesMenu = false;
};
