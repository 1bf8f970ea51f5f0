#include "Views/Settings/SettingsPages.h"

#include "Views/Settings/Appearance/AppearanceTab.h"
#include "Views/Settings/GeneralTab.h"
#include "Views/Settings/Sound/SoundTab.h"

SettingsWindow::PageFactory SettingsPages::factory(GeneralTabModel::Environment general, SettingsDialogs* dialogs,
                                                   std::function<CamerasTab::Environment()> cameras,
                                                   std::optional<SoundTabModel::Services> sound,
                                                   std::optional<TunnelSettingsView::Services> remote,
                                                   std::function<bool()> reduceMotion)
{
    return [general, dialogs, cameras, sound, remote, reduceMotion](SettingsTab tab) -> QWidget* {
        switch (tab) {
        case SettingsTab::general:
            return new GeneralTab(general, dialogs);
        case SettingsTab::appearance: {
            auto* page = new AppearanceTab(general.settings);
            page->setReduceMotion(reduceMotion && reduceMotion());
            return page;
        }
        case SettingsTab::cameras:
            if (cameras) {
                return new CamerasTab(cameras(), dialogs);
            }
            break;
        case SettingsTab::sound:
            if (sound) {
                return new SoundTab(*sound, dialogs);
            }
            break;
        case SettingsTab::remote:
            if (remote) {
                return new TunnelSettingsView(*remote);
            }
            break;
        }
        return new QWidget;
    };
}
