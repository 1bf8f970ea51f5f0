#include "Views/Tray/TrayController.h"

#include "AppCore/DisplayText.h"
#include "AppCore/EventHistory.h"
#include "Platform/DesktopWindow.h"
#include "Services/Console/ProtectSession.h"
#include "Services/Events/EventLog.h"
#include "Services/Events/ProtectEventService.h"
#include "Services/Relay/WebSocketClient.h"
#include "Services/Settings/AppConfig.h"
#include "Services/Settings/SettingsStore.h"
#include "Services/Shell/StatusItemController.h"
#include "Services/Shell/StatusMenuModel.h"
#include "Services/Shell/StatusPanelModel.h"
#include "Services/Tunnel/Router/ConnectionRouter.h"
#include "Services/Update/UpdatePrompter.h"
#include "Services/Update/UpdateService.h"
#include "Views/Common/IconSet.h"
#include "Views/Common/Theme.h"
#include "Views/Common/Tokens.h"
#include "Views/Popup/WindowPositioner.h"
#include "Views/Tray/StatusIcon.h"
#include "Views/Tray/StatusMenu.h"
#include "Views/Tray/StatusPanel.h"

#include <QCursor>
#include <QDebug>
#include <QGuiApplication>
#include <QScreen>
#include <QSet>
#include <QSystemTrayIcon>
#include <QTimeZone>

TrayController::TrayController(TrayEnvironment environment, QObject* parent)
    : QObject(parent)
    , m_env(std::move(environment))
    , m_scheduler(*m_env.scheduler)
    , m_status(*m_env.status)
    , m_menu(std::make_unique<StatusMenu>(m_status))
    , m_tray(new QSystemTrayIcon(this))
    , m_panelNow(m_env.now())
{
    Q_ASSERT(m_env.desktop != nullptr && m_env.scheduler != nullptr && m_env.status != nullptr);
    connect(&m_status, &StatusItemController::statusChanged, this, &TrayController::updateStatusMenu);
    connect(&m_status, &StatusItemController::iconChanged, this, &TrayController::updateIcon);

    connect(m_menu.get(), &StatusMenu::installUpdateRequested, this, [this] { m_env.prompter.installUpdate(); });
    connect(m_menu.get(), &StatusMenu::openCameraRequested, this, [this](const QUuid& id) {
        if (m_env.actions.openCamera) {
            m_env.actions.openCamera(id);
        }
    });
    const auto forward = [this](void (StatusMenu::*signal)(), std::function<void()> ShellActions::*action) {
        connect(m_menu.get(), signal, this, [this, action] {
            if (m_env.actions.*action) {
                (m_env.actions.*action)();
            }
        });
    };
    forward(&StatusMenu::openOnboardingRequested, &ShellActions::openOnboarding);
    forward(&StatusMenu::openSettingsRequested, &ShellActions::openSettings);
    forward(&StatusMenu::openHelpRequested, &ShellActions::openHelp);
    forward(&StatusMenu::quitRequested, &ShellActions::quit);

    m_tray->setContextMenu(m_menu.get());
    m_tray->setToolTip(QStringLiteral("Nevrel"));
    connect(m_tray, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger) {
            iconClicked(false, QGuiApplication::queryKeyboardModifiers().testFlag(Qt::ControlModifier));
        } else if (reason == QSystemTrayIcon::Context) {
            iconClicked(true, false);
        }
    });
}

TrayController::~TrayController() = default;

void TrayController::start()
{
    if (m_started) {
        return;
    }
    m_started = true;
    m_hasTrayHost = !m_env.trayHost || m_env.trayHost();
    if (!m_hasTrayHost) {
        qWarning().noquote() << "No tray host on this desktop: the status icon cannot be shown. "
                                "Starting Nevrel again opens its status panel.";
    }
    updateIcon();
    m_tray->show();
    updateStatusMenu();
    m_menu->applyUpdateEntries(m_env.prompter.entries());
    connect(&m_env.prompter, &UpdatePrompter::entriesChanged, m_menu.get(), &StatusMenu::applyUpdateEntries);

    // What only the tooltip and the panel show.
    connect(&m_env.session, &ProtectSession::lastErrorChanged, this, &TrayController::updateToolTip);
    connect(&m_env.session, &ProtectSession::lastErrorChanged, this, &TrayController::refreshPanel);
    connect(&m_env.updates, &UpdateService::stateChanged, this, &TrayController::refreshPanel);
    connect(&m_env.prompter, &UpdatePrompter::entriesChanged, this, &TrayController::refreshPanel);
    connect(&m_env.settings, &SettingsStore::muteScheduleChanged, this, &TrayController::refreshPanel);
    connect(&m_env.settings, &SettingsStore::appearanceChanged, this, &TrayController::refreshPanel);
    connect(&m_env.events, &EventLog::historyChanged, this, &TrayController::refreshPanel);
    connect(&m_env.events, &EventLog::thumbnailsChanged, this, &TrayController::refreshPanel);
    connect(&m_env.settings, &SettingsStore::mappingsChanged, this, &TrayController::refreshPanel);
}

void TrayController::stop()
{
    m_scheduler.cancel(m_panelClock);
    m_panelClock = 0;
    closePanel();
    m_tray->hide();
}

const StatusSummary& TrayController::summary() const
{
    return m_status.summary();
}

void TrayController::updateStatusMenu()
{
    m_menu->showStatus();
    updateToolTip();
    refreshPanel();
}

void TrayController::updateToolTip()
{
    m_tray->setToolTip(StatusPanelModel::trayToolTip(m_status.statusLine(),
                                                     StatusPanelModel::connectionHint(m_env.session.lastError())));
}

void TrayController::updateIcon()
{
    if (!m_started) {
        return;
    }
    m_iconImage =
        StatusIcon::render(StatusIcon::tint(m_status.iconStatus()), m_status.showsSuppressedBadge(), iconSide);
    m_tray->setIcon(m_iconImage.isNull() ? QIcon() : QIcon(QPixmap::fromImage(m_iconImage)));
}

void TrayController::iconClicked(bool contextClick, bool controlHeld)
{
    if (!contextClick && !controlHeld) {
        togglePanel();
        return;
    }
    closePanel();
    // A right click brings the context menu by itself; Ctrl with the left
    // button asks for it here.
    if (!contextClick) {
        m_menu->popup(QCursor::pos());
    }
}

void TrayController::togglePanel(bool takeFocus)
{
    if (m_panel && m_panel->isVisible()) {
        closePanel();
        return;
    }
    // Also when the click came too soon after a close to open the panel.
    m_status.checkForUpdatesSoon();
    if (!StatusPanelModel::opensAfter(m_env.now().secondsSince(m_panelLastClose))) {
        return;
    }
    openPanel(takeFocus);
}

void TrayController::showPanel(bool takeFocus)
{
    if (m_panel && m_panel->isVisible()) {
        // Shown already (by itself, at the start): asked for now, it takes
        // the keyboard.
        if (takeFocus) {
            m_panel->raise();
            m_panel->activateWindow();
        }
        return;
    }
    m_status.checkForUpdatesSoon();
    openPanel(takeFocus);
}

void TrayController::openPanel(bool takeFocus)
{
    // Made again when a compositor came or went since it was made.
    if (!m_panel || m_panel->hasRoundedCorners() != compositorActive()) {
        makePanel();
    }
    m_panelNow = m_env.now();
    refreshPanel();
    // Under the tray icon when the tray tells where it is; without a tray,
    // away from the popups; else at the pointer.
    m_panelAnchor = m_tray->geometry();
    if (m_panelAnchor.isEmpty() && m_hasTrayHost) {
        m_panelAnchor = QRect(QCursor::pos(), QSize(1, 1));
    }
    placePanel();
    m_panel->show();
    m_panel->raise();
    if (takeFocus) {
        m_panel->activateWindow();
    }
    armPanelClock();
}

bool TrayController::compositorActive()
{
    return m_env.desktop->compositorActive();
}

void TrayController::makePanel()
{
    m_panel = std::make_unique<StatusPanel>(compositorActive(), m_env.buttonPresses);
    connect(m_panel.get(), &StatusPanel::closed, this, [this] {
        m_panelLastClose = m_env.now();
        m_scheduler.cancel(m_panelClock);
        m_panelClock = 0;
    });
    connect(m_panel.get(), &StatusPanel::resized, this, &TrayController::placePanel);
    const auto closeThen = [this](const std::function<void()>& action) {
        closePanel();
        if (action) {
            action();
        }
    };
    connect(m_panel.get(), &StatusPanel::openCameraRequested, this, [this, closeThen](const QUuid& id) {
        closeThen([this, id] {
            if (m_env.actions.openCamera) {
                m_env.actions.openCamera(id);
            }
        });
    });
    connect(m_panel.get(), &StatusPanel::openOnboardingRequested, this,
            [this, closeThen] { closeThen(m_env.actions.openOnboarding); });
    connect(m_panel.get(), &StatusPanel::openSettingsRequested, this,
            [this, closeThen] { closeThen(m_env.actions.openSettings); });
    connect(m_panel.get(), &StatusPanel::openHelpRequested, this,
            [this, closeThen] { closeThen(m_env.actions.openHelp); });
    connect(m_panel.get(), &StatusPanel::quitRequested, this, [this] {
        if (m_env.actions.quit) {
            m_env.actions.quit();
        }
    });
    connect(m_panel.get(), &StatusPanel::installUpdateRequested, this,
            [this, closeThen] { closeThen([this] { m_env.prompter.installUpdate(); }); });
    connect(m_panel.get(), &StatusPanel::muteAllRequested, this, [this](bool longDuration) {
        m_env.settings.muteAll(longDuration ? m_env.settings.muteLong() : m_env.settings.muteShort());
        closePanel();
    });
    connect(m_panel.get(), &StatusPanel::liftMuteRequested, this, [this](const std::optional<QUuid>& entry) {
        MuteSchedule schedule = m_env.settings.muteSchedule();
        if (entry) {
            schedule.clear(entry->toString(QUuid::WithoutBraces).toUpper());
        } else {
            schedule.clearGlobal();
        }
        m_env.settings.setMuteSchedule(schedule);
    });
}

void TrayController::placePanel()
{
    if (!m_panel) {
        return;
    }
    if (m_panelAnchor.isEmpty()) {
        // Nothing to hang under: the panel keeps clear of the popups, which
        // would otherwise open under it.
        if (const QScreen* screen = WindowPositioner::targetScreen(m_env.settings.screenTarget())) {
            m_panel->move(StatusPanelModel::placementAwayFromPopups(m_panel->size(), screen->availableGeometry(),
                                                                    m_env.settings.defaultPosition())
                              .topLeft()
                              .toPoint());
        }
        return;
    }
    QScreen* screen = QGuiApplication::screenAt(m_panelAnchor.center());
    if (screen == nullptr) {
        screen = QGuiApplication::primaryScreen();
    }
    const std::optional<QRectF> visible =
        screen != nullptr ? std::optional<QRectF>(screen->availableGeometry()) : std::nullopt;
    const QRectF frame = StatusPanelModel::placement(m_panelAnchor, m_panel->size(), visible);
    m_panel->move(frame.topLeft().toPoint());
}

void TrayController::armPanelClock()
{
    m_scheduler.cancel(m_panelClock);
    m_panelClock = m_scheduler.after(StatusPanelModel::clockTickSeconds, this, [this] {
        m_panelClock = 0;
        m_panelNow = m_env.now();
        refreshPanel();
        armPanelClock();
    });
}

void TrayController::closePanel()
{
    if (m_panel && m_panel->isVisible()) {
        m_panel->hide();
    }
}

bool TrayController::panelIsDark() const
{
    // The application palette carries the appearance setting.
    return AppearanceModes::isDark(m_env.settings.appearance(), Theme::systemIsDark());
}

void TrayController::refreshPanel()
{
    if (!m_panel) {
        return;
    }
    const Date now = m_panelNow;
    const QTimeZone zone = QTimeZone::systemTimeZone();
    StatusPanelState state;
    state.dark = panelIsDark();
    // The relay counts only while it runs: some camera is triggered through
    // it and this build has a relay to reach.
    const bool anyWebhook = m_status.summary().relayRunning;
    state.chip = StatusPanelModel::chip(m_env.session.client() != nullptr, m_env.protectEvents.status(), anyWebhook,
                                        m_env.relay.status(), m_env.router.route() == ProtectRoute::tunnel,
                                        m_status.summary().keyringLocked);
    state.connectionHint = StatusPanelModel::connectionHint(m_env.session.lastError());
    for (const EventRecord& record : m_env.events.history().latest(3)) {
        StatusPanelState::Event event;
        event.kind = record.kindLabel().value_or(QStringLiteral("Webhook"));
        event.camera = record.cameraName();
        event.time = DisplayText::shortTime(record.date(), now, zone);
        event.thumbnail = m_env.events.thumbnails().value(record.id());
        const QUuid entry = QUuid::fromString(record.entryId());
        if (!entry.isNull()) {
            event.entryId = entry;
        }
        state.events.append(event);
    }
    const MuteSchedule& schedule = m_env.settings.muteSchedule();
    state.showMuteSection = StatusPanelModel::showsMuteSection(schedule, now);
    for (const auto& row : StatusPanelModel::muteRows(schedule, m_env.settings.mappings(), now)) {
        state.mutes.append({row.title, DisplayText::until(row.end, now, zone), row.entryId});
    }
    state.muteShortLabel = m_env.settings.muteShort().shortLabel();
    state.muteLongLabel = m_env.settings.muteLong().shortLabel();
    state.version = DisplayText::version(AppConfig::shortVersion());
    const auto& manifest = m_env.updates.availableManifest();
    const StatusPanelModel::UpdateRow update =
        StatusPanelModel::updateRow(m_env.updates.isEnabled() && m_env.updates.canInstall(), m_env.updates.state(),
                                    manifest.has_value(), manifest ? manifest->shortVersion : std::nullopt,
                                    AppConfig::shortVersion(), m_env.updates.isBusy(), m_env.prompter.entries());
    state.updateTitle = update.title;
    state.updateEnabled = update.enabled;
    if (!m_hasTrayHost) {
        state.cameras = m_status.cameraEntries();
        state.showsSetup = true;
        state.showsReopenHint = true;
    }
    m_panel->setState(state);
}
