#include "Views/Settings/SettingsPages.h"

#include "Views/Settings/Appearance/AppearanceTab.h"
#include "Views/Settings/GeneralTab.h"

SettingsWindow::PageFactory SettingsPages::factory(GeneralTabModel::Environment general, SettingsDialogs* dialogs)
{
    return [general, dialogs](SettingsTab tab) -> QWidget* {
        switch (tab) {
        case SettingsTab::general:
            return new GeneralTab(general, dialogs);
        case SettingsTab::appearance:
            return new AppearanceTab(general.settings);
        case SettingsTab::cameras:
        case SettingsTab::sound:
        case SettingsTab::remote:
            break;
        }
        return new QWidget;
    };
}
