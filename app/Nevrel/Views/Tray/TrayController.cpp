#include "Views/Tray/TrayController.h"

#include "AppCore/DisplayText.h"
#include "AppCore/EventHistory.h"
#include "AppCore/Tokens.h"
#include "DurududOzo/ProtectClient.h"
#include "Platform/ClockChangeMonitor.h"
#include "Platform/SystemWakeMonitor.h"
#include "Services/Settings/AppConfig.h"
#include "Services/Events/EventLog.h"
#include "Services/Events/ProtectEventService.h"
#include "Services/Console/ProtectSession.h"
#include "Services/Settings/SettingsStore.h"
#include "Services/Shell/StatusMenuModel.h"
#include "Services/Shell/StatusPanelModel.h"
#include "Services/Tunnel/ConnectionRouter.h"
#include "Services/Update/UpdatePrompter.h"
#include "Services/Update/UpdateService.h"
#include "Services/Relay/WebSocketClient.h"
#include "Views/Common/IconSet.h"
#include "Views/Common/Theme.h"
#include "Views/Tray/StatusIcon.h"
#include "Views/Tray/StatusPanel.h"

#include <QCursor>
#include <QGuiApplication>
#include <QMenu>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QTimeZone>
#include <QTimer>

TrayController::TrayController(TrayEnvironment environment, QObject* parent)
    : QObject(parent)
    , m_env(std::move(environment))
    , m_menu(std::make_unique<QMenu>())
    , m_tray(new QSystemTrayIcon(this))
    , m_updateTimer(new QTimer(this))
    , m_focusTimer(new QTimer(this))
    , m_muteExpiryTimer(new QTimer(this))
    , m_panelClock(new QTimer(this))
    , m_panelNow(m_env.now())
{
    // The classic menu, in its fixed order.
    m_statusItem = m_menu->addAction(QStringLiteral("Status: …"));
    m_statusItem->setEnabled(false);
    m_versionItem = m_menu->addAction(QStringLiteral("Version: ") + AppConfig::shortVersion());
    m_versionItem->setEnabled(false);
    m_updateItem = m_menu->addAction(QStringLiteral("Auf neue Version aktualisieren"));
    m_updateItem->setVisible(false);
    connect(m_updateItem, &QAction::triggered, this, [this] { m_env.prompter.installUpdate(); });
    m_menu->addSeparator();
    m_unmuteItem = m_menu->addAction(IconSet::icon(QStringLiteral("bell-slash"), QSize(16, 16), Theme::color(Tokens::fg, false)),
                                     QStringLiteral("Stummschaltung aufheben"));
    m_unmuteItem->setVisible(false);
    connect(m_unmuteItem, &QAction::triggered, this, &TrayController::clearMute);
    m_camerasMenu = m_menu->addMenu(QStringLiteral("Kameras"));
    m_camerasItem = m_camerasMenu->menuAction();
    m_camerasItem->setVisible(false);
    connect(m_menu->addAction(QStringLiteral("Einrichtung …")), &QAction::triggered, this, [this] {
        if (m_env.actions.openOnboarding) {
            m_env.actions.openOnboarding();
        }
    });
    connect(m_menu->addAction(QStringLiteral("Einstellungen…")), &QAction::triggered, this, [this] {
        if (m_env.actions.openSettings) {
            m_env.actions.openSettings();
        }
    });
    connect(m_menu->addAction(IconSet::icon(QStringLiteral("question-circle"), QSize(16, 16), Theme::color(Tokens::fg, false)),
                              QStringLiteral("Hilfe")),
            &QAction::triggered, this, [this] {
                if (m_env.actions.openHelp) {
                    m_env.actions.openHelp();
                }
            });
    m_menu->addSeparator();
    connect(m_menu->addAction(QStringLiteral("Beenden")), &QAction::triggered, this, [this] {
        if (m_env.actions.quit) {
            m_env.actions.quit();
        }
    });
    connect(m_menu.get(), &QMenu::aboutToShow, this, &TrayController::prepareMenu);

    m_tray->setContextMenu(m_menu.get());
    m_tray->setToolTip(QStringLiteral("Nevrel"));
    connect(m_tray, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger) {
            togglePanel();
        }
    });

    m_updateTimer->setInterval(updateCheckSeconds * 1000);
    connect(m_updateTimer, &QTimer::timeout, this, &TrayController::checkForUpdates);
    m_focusTimer->setInterval(focusRefreshSeconds * 1000);
    connect(m_focusTimer, &QTimer::timeout, this, &TrayController::updateIcon);
    m_muteExpiryTimer->setSingleShot(true);
    connect(m_muteExpiryTimer, &QTimer::timeout, this, [this] {
        m_env.settings.pruneMutes();
        scheduleMuteExpiryRefresh();
    });
    m_panelClock->setInterval(int(StatusPanelModel::clockTickSeconds * 1000));
    connect(m_panelClock, &QTimer::timeout, this, [this] {
        m_panelNow = m_env.now();
        refreshPanel();
    });
}

TrayController::~TrayController() = default;

void TrayController::start()
{
    if (m_started) {
        return;
    }
    m_started = true;
    m_tray->setIcon(QIcon(QPixmap::fromImage(StatusIcon::render(StatusIcon::tint(ConnectionStatus::disconnected),
                                                                 showsSuppressedBadge(), 44))));
    m_tray->show();

    // Each follower handles the current value first, then every change.
    m_summary.relay = m_env.relay.status();
    m_summary.protect = m_env.protectEvents.status();
    m_summary.protectConfigured = m_env.session.client() != nullptr;
    m_summary.viaTunnel = m_env.router.route() == ProtectRoute::tunnel;
    connect(&m_env.relay, &WebSocketClient::statusChanged, this, [this](ConnectionStatus status) {
        m_summary.relay = status;
        updateStatusMenu();
        if (status == ConnectionStatus::outdated) {
            QTimer::singleShot(0, this, &TrayController::checkForUpdates);
        }
    });
    connect(&m_env.protectEvents, &ProtectEventService::statusChanged, this, [this](ConnectionStatus status) {
        m_summary.protect = status;
        if (m_env.eventsSocketChanged) {
            m_env.eventsSocketChanged(status == ConnectionStatus::connected);
        }
        updateStatusMenu();
    });
    if (m_env.eventsSocketChanged) {
        m_env.eventsSocketChanged(m_summary.protect == ConnectionStatus::connected);
    }
    connect(&m_env.session, &ProtectSession::clientChanged, this, [this](ProtectClient* client) {
        m_summary.protectConfigured = client != nullptr;
        updateStatusMenu();
    });
    connect(&m_env.session, &ProtectSession::lastErrorChanged, this, &TrayController::refreshPanel);
    connect(&m_env.router, &ConnectionRouter::routeDidChange, this, [this] {
        m_summary.viaTunnel = m_env.router.route() == ProtectRoute::tunnel;
        updateStatusMenu();
    });
    applyUpdateEntries(m_env.prompter.entries());
    connect(&m_env.prompter, &UpdatePrompter::entriesChanged, this, &TrayController::applyUpdateEntries);
    connect(&m_env.updates, &UpdateService::stateChanged, this, &TrayController::refreshPanel);
    connect(&m_env.settings, &SettingsStore::muteScheduleChanged, this, [this] {
        scheduleMuteExpiryRefresh();
        refreshPanel();
    });
    connect(&m_env.settings, &SettingsStore::disableDuringDNDChanged, this, &TrayController::updateIcon);
    connect(&m_env.settings, &SettingsStore::mappingsChanged, this, &TrayController::refreshPanel);
    connect(&m_env.events, &EventLog::historyChanged, this, &TrayController::refreshPanel);
    connect(&m_env.events, &EventLog::thumbnailsChanged, this, &TrayController::refreshPanel);
    updateStatusMenu();

    m_focusTimer->start();
    scheduleMuteExpiryRefresh();
    connect(&m_env.wake, &SystemWakeMonitor::didWake, this, &TrayController::onWakeOrClockChange);
    m_clockMonitor = new ClockChangeMonitor(this);
    connect(m_clockMonitor, &ClockChangeMonitor::clockChanged, this, &TrayController::onWakeOrClockChange);

    QTimer::singleShot(0, this, &TrayController::checkForUpdates);
    m_updateTimer->start();
}

void TrayController::stop()
{
    m_updateTimer->stop();
    m_focusTimer->stop();
    m_muteExpiryTimer->stop();
    m_panelClock->stop();
    closePanel();
    m_tray->hide();
}

bool TrayController::showsSuppressedBadge() const
{
    if (m_env.settings.muteSchedule().isGloballyMuted(m_env.now())) {
        return true;
    }
    return m_env.settings.disableDuringDND() && m_env.focusActive && m_env.focusActive();
}

std::optional<double> TrayController::pendingMuteExpiry() const
{
    if (!m_muteExpiryTimer->isActive()) {
        return std::nullopt;
    }
    return m_muteExpiryTimer->interval() / 1000.0;
}

void TrayController::updateStatusMenu()
{
    m_summary.relayRunning = m_env.relayRunning && m_env.relayRunning();
    m_statusItem->setText(m_summary.statusLine());
    updateIcon();
    refreshPanel();
}

void TrayController::updateIcon()
{
    if (!m_started) {
        return;
    }
    const QImage image = StatusIcon::render(StatusIcon::tint(m_summary.iconStatus()), showsSuppressedBadge(), 44);
    m_tray->setIcon(image.isNull() ? QIcon() : QIcon(QPixmap::fromImage(image)));
}

void TrayController::prepareMenu()
{
    QTimer::singleShot(0, this, &TrayController::checkForUpdates);
    updateMuteMenuItem();
    updateCamerasMenu();
}

void TrayController::updateMuteMenuItem()
{
    const auto title = StatusMenuModel::unmuteTitle(m_env.settings.muteSchedule(), m_env.now());
    m_unmuteItem->setVisible(title.has_value());
    if (title) {
        m_unmuteItem->setText(*title);
    }
}

void TrayController::updateCamerasMenu()
{
    m_camerasMenu->clear();
    const auto entries = StatusMenuModel::cameraEntries(m_env.settings.mappings());
    m_camerasItem->setVisible(!entries.isEmpty());
    for (const auto& entry : entries) {
        QAction* action = m_camerasMenu->addAction(entry.title);
        action->setEnabled(entry.enabled);
        const QUuid id = entry.entryId;
        connect(action, &QAction::triggered, this, [this, id] {
            if (m_env.actions.openCamera) {
                m_env.actions.openCamera(id);
            }
        });
    }
}

void TrayController::applyUpdateEntries(const UpdateMenuEntries& entries)
{
    m_versionItem->setText(entries.versionTitle);
    m_updateItem->setText(entries.updateTitle);
    m_updateItem->setVisible(entries.updateVisible);
    m_updateItem->setEnabled(entries.updateEnabled);
}

void TrayController::scheduleMuteExpiryRefresh()
{
    m_muteExpiryTimer->stop();
    updateIcon();
    const auto delay = StatusMenuModel::muteExpiryDelay(m_env.settings.muteSchedule(), m_env.now());
    if (!delay) {
        return;
    }
    // QTimer takes milliseconds in an int: very distant ends wait in steps.
    const double milliseconds = std::min(*delay * 1000.0, 24.0 * 3600 * 1000);
    m_muteExpiryTimer->start(int(milliseconds));
}

void TrayController::onWakeOrClockChange()
{
    m_env.settings.pruneMutes();
    scheduleMuteExpiryRefresh();
    QTimer::singleShot(afterWakeCheckSeconds * 1000, this, &TrayController::checkForUpdates);
}

void TrayController::checkForUpdates()
{
    m_env.updates.checkForUpdates();
}

void TrayController::clearMute()
{
    MuteSchedule schedule = m_env.settings.muteSchedule();
    schedule.clearAll();
    m_env.settings.setMuteSchedule(schedule);
    updateIcon();
    scheduleMuteExpiryRefresh();
}

void TrayController::togglePanel()
{
    if (m_panel && m_panel->isVisible()) {
        closePanel();
        return;
    }
    if (!StatusPanelModel::opensAfter(m_env.now().secondsSince(m_panelLastClose))) {
        return;
    }
    QTimer::singleShot(0, this, &TrayController::checkForUpdates);
    if (!m_panel) {
        m_panel = std::make_unique<StatusPanel>();
        connect(m_panel.get(), &StatusPanel::closed, this, [this] {
            m_panelLastClose = m_env.now();
            m_panelClock->stop();
        });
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
        connect(m_panel.get(), &StatusPanel::openSettingsRequested, this, [this, closeThen] { closeThen(m_env.actions.openSettings); });
        connect(m_panel.get(), &StatusPanel::openHelpRequested, this, [this, closeThen] { closeThen(m_env.actions.openHelp); });
        connect(m_panel.get(), &StatusPanel::quitRequested, this, [this] {
            if (m_env.actions.quit) {
                m_env.actions.quit();
            }
        });
        connect(m_panel.get(), &StatusPanel::installUpdateRequested, this, [this, closeThen] {
            closeThen([this] { m_env.prompter.installUpdate(); });
        });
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
    m_panelNow = m_env.now();
    refreshPanel();
    // Under the tray icon when the tray tells where it is, else at the pointer.
    QRect anchor = m_tray->geometry();
    if (anchor.isEmpty()) {
        anchor = QRect(QCursor::pos(), QSize(1, 1));
    }
    QScreen* screen = QGuiApplication::screenAt(anchor.center());
    if (screen == nullptr) {
        screen = QGuiApplication::primaryScreen();
    }
    const std::optional<QRectF> visible = screen != nullptr ? std::optional<QRectF>(screen->availableGeometry()) : std::nullopt;
    m_panel->adjustSize();
    const QRectF frame = StatusPanelModel::placement(anchor, m_panel->size(), visible);
    m_panel->move(frame.topLeft().toPoint());
    m_panel->show();
    m_panel->raise();
    m_panel->activateWindow();
    m_panelClock->start();
}

void TrayController::closePanel()
{
    if (m_panel && m_panel->isVisible()) {
        m_panel->hide();
    }
}

void TrayController::refreshPanel()
{
    if (!m_panel) {
        return;
    }
    const Date now = m_panelNow;
    const QTimeZone zone = QTimeZone::systemTimeZone();
    StatusPanelState state;
    state.dark = Theme::systemIsDark();
    bool anyWebhook = false;
    for (const WebhookMapping& mapping : m_env.settings.mappings()) {
        anyWebhook = anyWebhook || mapping.webhookTriggerEnabled;
    }
    state.chip = StatusPanelModel::chip(m_env.session.client() != nullptr, m_env.protectEvents.status(), anyWebhook,
                                        m_env.relay.status(), m_env.router.route() == ProtectRoute::tunnel);
    state.certificateHint = StatusPanelModel::certificateHint(m_env.session.lastError());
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
    state.updateTitle = StatusPanelModel::updateButtonTitle(
        m_env.updates.state(), manifest.has_value(), manifest ? manifest->shortVersion : std::nullopt, AppConfig::shortVersion());
    state.updateEnabled = !m_env.updates.isBusy();
    m_panel->setState(state);
}
