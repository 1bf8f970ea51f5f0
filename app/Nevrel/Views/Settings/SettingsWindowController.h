#pragma once

#include "Views/Settings/SettingsNavigation.h"
#include "Views/Settings/SettingsWindow.h"

#include <QObject>
#include <QUuid>

#include <memory>
#include <optional>

// Owns the one settings window and brings it to the front. Every way into
// the settings goes through here: the status menu and the status panel
// call present() without a tab (the window shows the tab it showed last),
// a popup's settings button calls presentCamera().
//
// The window is built on the first present() and afterwards only hidden
// and shown again, so its position, tab and page survive a close.
class SettingsWindowController : public QObject {
    Q_OBJECT
public:
    explicit SettingsWindowController(SettingsWindow::PageFactory pages, QObject* parent = nullptr);
    ~SettingsWindowController() override;

    SettingsNavigation& navigation() { return m_navigation; }
    // None until the first present().
    SettingsWindow* window() const { return m_window.get(); }

    // Switches to `tab` when one is given, builds the window when there is
    // none (centred on the primary screen), then shows, raises and
    // activates it.
    void present(std::optional<SettingsTab> tab = std::nullopt);
    // Selects the camera entry, then presents the cameras tab.
    void presentCamera(const QUuid& entryId);

signals:
    // The window's Ctrl+Q.
    void quitRequested();

private:
    SettingsNavigation m_navigation;
    SettingsWindow::PageFactory m_pages;
    std::unique_ptr<SettingsWindow> m_window;
};
