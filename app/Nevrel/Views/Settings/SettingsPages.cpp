#include "Views/Settings/SettingsPages.h"

#include "Views/Settings/Appearance/AppearanceTab.h"
#include "Views/Settings/GeneralTab.h"
#include "Views/Settings/Sound/SoundTab.h"

SettingsWindow::PageFactory
SettingsPages::factory(GeneralTabModel::Environment general, MenuRunner& menus, SettingsDialogs* dialogs,
                       std::function<CamerasTab::Environment()> cameras, std::optional<SoundTabModel::Services> sound,
                       std::optional<TunnelSettingsView::Services> remote, std::function<bool()> reduceMotion)
{
    MenuRunner* runner = &menus;
    return [general, runner, dialogs, cameras, sound, remote, reduceMotion](SettingsTab tab) -> QWidget* {
        switch (tab) {
        case SettingsTab::general:
            return new GeneralTab(general, *runner, dialogs);
        case SettingsTab::appearance: {
            auto* page = new AppearanceTab(general.settings, *runner);
            page->setReduceMotion(reduceMotion && reduceMotion());
            return page;
        }
        case SettingsTab::cameras:
            if (cameras) {
                return new CamerasTab(cameras(), *runner, dialogs);
            }
            break;
        case SettingsTab::sound:
            if (sound) {
                return new SoundTab(*sound, *runner, dialogs);
            }
            break;
        case SettingsTab::remote:
            if (remote) {
                return new TunnelSettingsView(*remote, *runner);
            }
            break;
        }
        return new QWidget;
    };
}
