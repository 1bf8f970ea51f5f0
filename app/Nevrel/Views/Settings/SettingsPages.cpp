#include "Views/Settings/SettingsPages.h"

#include "Views/Settings/GeneralTab.h"

SettingsWindow::PageFactory SettingsPages::factory(GeneralTabModel::Environment general, SettingsDialogs* dialogs,
                                                   std::function<CamerasTab::Environment()> cameras)
{
    return [general, dialogs, cameras](SettingsTab tab) -> QWidget* {
        switch (tab) {
        case SettingsTab::general:
            return new GeneralTab(general, dialogs);
        case SettingsTab::cameras:
            if (cameras) {
                return new CamerasTab(cameras(), dialogs);
            }
            break;
        case SettingsTab::appearance:
        case SettingsTab::sound:
        case SettingsTab::remote:
            break;
        }
        return new QWidget;
    };
}
