#include "Views/Settings/SettingsPages.h"

#include "Views/Settings/GeneralTab.h"
#include "Views/Settings/Sound/SoundTab.h"

SettingsWindow::PageFactory SettingsPages::factory(GeneralTabModel::Environment general, SettingsDialogs* dialogs,
                                                  std::optional<SoundTabModel::Services> sound)
{
    return [general, dialogs, sound](SettingsTab tab) -> QWidget* {
        switch (tab) {
        case SettingsTab::general:
            return new GeneralTab(general, dialogs);
        case SettingsTab::sound:
            if (sound) {
                return new SoundTab(*sound, dialogs);
            }
            break;
        case SettingsTab::appearance:
        case SettingsTab::cameras:
        case SettingsTab::remote:
            break;
        }
        return new QWidget;
    };
}
