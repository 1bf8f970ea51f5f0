#pragma once

#include "Views/Settings/Cameras/CameraDetailPage.h"
#include "Views/Settings/Cameras/CameraPageServices.h"
#include "Views/Settings/Controllers/CamerasTabModel.h"

#include <QPointer>
#include <QWidget>

#include <memory>

class CameraDetailPage;
class CameraSidebarRow;
class KitButton;
class KitLabel;
class MenuRunner;
class SettingsDialogs;
class QVBoxLayout;

// The page "Kameras": the sidebar of camera entries with "Kamera
// hinzufügen …", and the selected entry's detail page or the empty state.
// Shows what its CamerasTabModel says and forwards clicks to it.
class CamerasTab : public QWidget {
    Q_OBJECT
public:
    struct Environment {
        CamerasTabModel::Environment model;
        CameraPageServices services;
    };

    // Without dialogs the page shows real ones over its window; its menus
    // drop through `menus`, which must outlive the page.
    CamerasTab(Environment environment, MenuRunner& menus, SettingsDialogs* dialogs = nullptr,
               QWidget* parent = nullptr);
    ~CamerasTab() override;

    CamerasTabModel& model() { return m_model; }
    QList<CameraSidebarRow*> rows() const { return m_rows; }
    KitButton* addButton() const { return m_addButton; }
    CameraDetailPage* detail() const { return m_detail; }
    QWidget* emptyState() const { return m_empty; }
    KitButton* emptyStateButton() const { return m_emptyButton; }
    // Pops up the add menu at the link.
    void openAddMenu();

protected:
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void refresh();
    void rebuildDetail();
    // Asks for the picture of the row's console camera when it changed.
    void loadPicture(CameraSidebarRow& row, const QString& cameraId);
    SettingsDialogs& dialogs();

    Environment m_env;
    CamerasTabModel m_model;
    MenuRunner& m_menus;
    SettingsDialogs* m_dialogs;
    std::unique_ptr<SettingsDialogs> m_ownDialogs;
    QVBoxLayout* m_rowList = nullptr;
    QList<CameraSidebarRow*> m_rows;
    KitButton* m_addButton = nullptr;
    QVBoxLayout* m_detailHolder = nullptr;
    QPointer<CameraDetailPage> m_detail;
    std::optional<QUuid> m_detailFor;
    QWidget* m_empty = nullptr;
    KitLabel* m_emptyText = nullptr;
    KitButton* m_emptyButton = nullptr;
};
