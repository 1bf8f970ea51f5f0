#pragma once

#include <QMenu>
#include <QUuid>

class QAction;
class StatusItemController;
struct UpdateMenuEntries;

// The status item's classic menu (right click): status line, version and
// update entries, unmute, the cameras submenu, set-up, settings, help and
// quit. The unmute and camera entries are worked out each time the menu is
// about to open; that also starts an update check.
class StatusMenu : public QMenu {
    Q_OBJECT
public:
    explicit StatusMenu(StatusItemController& status, QWidget* parent = nullptr);

    // The status line from the controller.
    void showStatus();
    void applyUpdateEntries(const UpdateMenuEntries& entries);
    // Refreshes the entries worked out when the menu opens.
    void prepare();

    QAction* statusEntry() const { return m_statusItem; }
    QAction* versionEntry() const { return m_versionItem; }
    QAction* updateEntry() const { return m_updateItem; }
    QAction* unmuteEntry() const { return m_unmuteItem; }
    QAction* camerasEntry() const { return m_camerasItem; }
    QMenu* camerasMenu() const { return m_camerasMenu; }

signals:
    void installUpdateRequested();
    void openCameraRequested(const QUuid& entryId);
    void openOnboardingRequested();
    void openSettingsRequested();
    void openHelpRequested();
    void quitRequested();

private:
    void tintIcons();

    StatusItemController& m_status;
    QAction* m_statusItem = nullptr;
    QAction* m_versionItem = nullptr;
    QAction* m_updateItem = nullptr;
    QAction* m_unmuteItem = nullptr;
    QAction* m_camerasItem = nullptr;
    QMenu* m_camerasMenu = nullptr;
    QAction* m_helpItem = nullptr;
};
