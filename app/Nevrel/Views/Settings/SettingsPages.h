#pragma once

#include "Views/Settings/Cameras/CamerasTab.h"
#include "Views/Settings/Controllers/GeneralTabModel.h"
#include "Views/Settings/SettingsWindow.h"
#include "Views/Settings/Sound/SoundTabModel.h"
#include "Views/Tunnel/TunnelSettingsView.h"

class MenuRunner;
class SettingsDialogs;

// Builds the settings window's pages from the services they show. Tabs
// whose pages are not built yet show an empty page.
class SettingsPages {
public:
    SettingsPages() = delete;

    // Every general page gets the same services; `menus` and `dialogs`
    // (none: real ones over the window) must outlive the pages. `cameras` gives the
    // cameras page its services when the page is built (the navigation
    // model belongs to the window controller, made after this factory);
    // `sound`: the services of the "Ton" page (none: an empty page);
    // `remote`: those of the "Unterwegs" page (none: an empty page);
    // `reduceMotion`: the desktop's wish for still pictures, asked each time
    // a page is built (none: motion stays on).
    static SettingsWindow::PageFactory factory(GeneralTabModel::Environment general, MenuRunner& menus,
                                               SettingsDialogs* dialogs = nullptr,
                                               std::function<CamerasTab::Environment()> cameras = {},
                                               std::optional<SoundTabModel::Services> sound = std::nullopt,
                                               std::optional<TunnelSettingsView::Services> remote = std::nullopt,
                                               std::function<bool()> reduceMotion = {});
};
