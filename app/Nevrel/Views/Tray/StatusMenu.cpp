#include "Views/Tray/StatusMenu.h"

#include "Services/Settings/AppConfig.h"
#include "Services/Shell/StatusItemController.h"
#include "Services/Update/UpdateMenuEntries.h"
#include "Views/Common/IconSet.h"
#include "Views/Common/Theme.h"
#include "Views/Common/Tokens.h"

#include <QPalette>

StatusMenu::StatusMenu(StatusItemController& status, QWidget* parent)
    : QMenu(parent)
    , m_status(status)
{
    // The fixed order of the entries; none has a key shortcut.
    m_statusItem = addAction(QStringLiteral("Status: …"));
    m_statusItem->setEnabled(false);
    m_versionItem = addAction(QStringLiteral("Version: ") + AppConfig::shortVersion());
    m_versionItem->setEnabled(false);
    m_updateItem = addAction(QStringLiteral("Auf neue Version aktualisieren"));
    m_updateItem->setVisible(false);
    connect(m_updateItem, &QAction::triggered, this, &StatusMenu::installUpdateRequested);
    addSeparator();
    m_unmuteItem = addAction(QStringLiteral("Stummschaltung aufheben"));
    m_unmuteItem->setVisible(false);
    connect(m_unmuteItem, &QAction::triggered, &m_status, &StatusItemController::clearMute);
    m_camerasMenu = addMenu(QStringLiteral("Kameras"));
    m_camerasItem = m_camerasMenu->menuAction();
    m_camerasItem->setVisible(false);
    connect(addAction(QStringLiteral("Einrichtung …")), &QAction::triggered, this,
            &StatusMenu::openOnboardingRequested);
    connect(addAction(QStringLiteral("Einstellungen…")), &QAction::triggered, this, &StatusMenu::openSettingsRequested);
    m_helpItem = addAction(QStringLiteral("Hilfe"));
    connect(m_helpItem, &QAction::triggered, this, &StatusMenu::openHelpRequested);
    addSeparator();
    connect(addAction(QStringLiteral("Beenden")), &QAction::triggered, this, &StatusMenu::quitRequested);
    tintIcons();
    connect(this, &QMenu::aboutToShow, this, [this] {
        m_status.checkForUpdatesSoon();
        prepare();
    });
}

void StatusMenu::tintIcons()
{
    // The style draws a disabled entry a second time, one pixel down and
    // right, in the palette's light colour; on a dark menu that shadow
    // makes the dimmed lines (status, version) look blurred.
    QPalette shadowless = palette();
    shadowless.setColor(QPalette::Disabled, QPalette::Light, Qt::transparent);
    setPalette(shadowless);

    // In the text colour of the appearance in effect.
    const QColor colour = Theme::color(Tokens::fg, Theme::systemIsDark());
    m_unmuteItem->setIcon(IconSet::icon(QStringLiteral("bell-slash"), QSize(16, 16), colour));
    m_helpItem->setIcon(IconSet::icon(QStringLiteral("question-circle"), QSize(16, 16), colour));
}

void StatusMenu::showStatus()
{
    m_statusItem->setText(m_status.statusLine());
}

void StatusMenu::applyUpdateEntries(const UpdateMenuEntries& entries)
{
    m_versionItem->setText(entries.versionTitle);
    m_updateItem->setText(entries.updateTitle);
    m_updateItem->setVisible(entries.updateVisible);
    m_updateItem->setEnabled(entries.updateEnabled);
}

void StatusMenu::prepare()
{
    tintIcons();

    const auto title = m_status.unmuteTitle();
    m_unmuteItem->setVisible(title.has_value());
    if (title) {
        m_unmuteItem->setText(*title);
    }

    m_camerasMenu->clear();
    const auto entries = m_status.cameraEntries();
    m_camerasItem->setVisible(!entries.isEmpty());
    for (const auto& entry : entries) {
        QAction* action = m_camerasMenu->addAction(entry.title);
        action->setEnabled(entry.enabled);
        const QUuid id = entry.entryId;
        connect(action, &QAction::triggered, this, [this, id] { emit openCameraRequested(id); });
    }
}
