#include "Views/Tray/TrayController.h"

#include "Platform/DesktopWindow.h"
#include "Platform/SystemTrayWatch.h"
#include "Services/Settings/SettingsStore.h"
#include "Services/Shell/StatusItemController.h"
#include "Services/Shell/StatusPanelController.h"
#include "Services/Shell/StatusPanelModel.h"
#include "Services/Update/UpdatePrompter.h"
#include "Views/Common/Theme.h"
#include "Views/Popup/WindowPositioner.h"
#include "Views/Tray/StatusIcon.h"
#include "Views/Tray/StatusMenu.h"
#include "Views/Tray/StatusPanel.h"

#include <QCursor>
#include <QDebug>
#include <QGuiApplication>
#include <QScreen>
#include <QSystemTrayIcon>

TrayController::TrayController(TrayEnvironment environment, QObject* parent)
    : QObject(parent)
    , m_env(std::move(environment))
    , m_status(*m_env.status)
    , m_panelModel(*m_env.panel)
    , m_menu(std::make_unique<StatusMenu>(m_status))
    , m_tray(new QSystemTrayIcon(this))
{
    Q_ASSERT(m_env.desktop != nullptr && m_env.status != nullptr && m_env.panel != nullptr);
    connect(&m_status, &StatusItemController::statusChanged, m_menu.get(), &StatusMenu::showStatus);
    connect(&m_status, &StatusItemController::iconChanged, this, &TrayController::updateIcon);
    connect(&m_panelModel, &StatusPanelController::stateChanged, this, [this] {
        updateToolTip();
        refreshPanel();
    });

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

TrayController::~TrayController()
{
    // The panel's clock stops with the panel.
    if (m_panel && m_panel->isVisible()) {
        m_panelModel.panelClosed();
    }
}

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
    m_panelModel.setCarriesMenu(!m_hasTrayHost);
    // Qt embeds the icon in a tray that comes later by itself; the panel
    // follows here.
    if (m_env.trayWatch != nullptr) {
        connect(m_env.trayWatch, &SystemTrayWatch::changed, this, &TrayController::followTrayHost);
    }
    updateIcon();
    m_tray->show();
    m_menu->showStatus();
    updateToolTip();
    m_menu->applyUpdateEntries(m_env.prompter.entries());
    connect(&m_env.prompter, &UpdatePrompter::entriesChanged, m_menu.get(), &StatusMenu::applyUpdateEntries);
    // The panel's colours follow the appearance setting.
    connect(&m_env.settings, &SettingsStore::appearanceChanged, this, &TrayController::refreshPanel);
}

void TrayController::followTrayHost()
{
    const bool hasTrayHost = !m_env.trayHost || m_env.trayHost();
    if (hasTrayHost == m_hasTrayHost) {
        return;
    }
    m_hasTrayHost = hasTrayHost;
    if (hasTrayHost) {
        qInfo().noquote() << "A tray host came: the status icon shows there.";
    } else {
        qWarning().noquote() << "The tray host went: the status icon cannot be shown. "
                                "Starting Nevrel again opens its status panel.";
    }
    m_panelModel.setCarriesMenu(!hasTrayHost);
}

void TrayController::stop()
{
    // Its close stops the panel's clock.
    closePanel();
    m_tray->hide();
}

const StatusSummary& TrayController::summary() const
{
    return m_status.summary();
}

void TrayController::updateToolTip()
{
    const QString tip = m_panelModel.toolTip();
    if (m_tray->toolTip() != tip) {
        m_tray->setToolTip(tip);
    }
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
    if (!m_panelModel.opensNow()) {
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
    m_panelModel.panelOpened();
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
}

bool TrayController::compositorActive()
{
    return m_env.desktop->compositorActive();
}

void TrayController::makePanel()
{
    m_panel = std::make_unique<StatusPanel>(compositorActive(), m_env.buttonPresses);
    connect(m_panel.get(), &StatusPanel::closed, &m_panelModel, &StatusPanelController::panelClosed);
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
    // "Beenden" may ask first; the panel is not left open behind that.
    connect(m_panel.get(), &StatusPanel::quitRequested, this, [this, closeThen] { closeThen(m_env.actions.quit); });
    connect(m_panel.get(), &StatusPanel::installUpdateRequested, this,
            [this, closeThen] { closeThen([this] { m_env.prompter.installUpdate(); }); });
    connect(m_panel.get(), &StatusPanel::muteAllRequested, this, [this](bool longDuration) {
        m_panelModel.muteAll(longDuration);
        closePanel();
    });
    connect(m_panel.get(), &StatusPanel::liftMuteRequested, &m_panelModel, &StatusPanelController::liftMute);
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
    StatusPanelState state = m_panelModel.state();
    state.dark = panelIsDark();
    m_panel->setState(state);
}
