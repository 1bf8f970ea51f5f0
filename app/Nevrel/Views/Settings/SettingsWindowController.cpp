#include "Views/Settings/SettingsWindowController.h"

#include <QGuiApplication>
#include <QScreen>

SettingsWindowController::SettingsWindowController(SettingsWindow::PageFactory pages, QObject* parent)
    : QObject(parent)
    , m_pages(std::move(pages))
{
}

SettingsWindowController::~SettingsWindowController() = default;

void SettingsWindowController::present(std::optional<SettingsTab> tab)
{
    if (tab) {
        m_navigation.setTab(*tab);
    }
    if (!m_window) {
        m_window = std::make_unique<SettingsWindow>(m_navigation, m_pages);
        connect(m_window.get(), &SettingsWindow::quitRequested, this, &SettingsWindowController::quitRequested);
        if (QScreen* screen = QGuiApplication::primaryScreen()) {
            QRect frame(QPoint(0, 0), m_window->size());
            frame.moveCenter(screen->availableGeometry().center());
            m_window->move(frame.topLeft());
        }
    }
    m_window->show();
    m_window->raise();
    m_window->activateWindow();
}

void SettingsWindowController::presentCamera(const QUuid& entryId)
{
    m_navigation.setSelectedEntry(entryId);
    present(SettingsTab::cameras);
}
