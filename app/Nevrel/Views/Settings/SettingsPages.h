#pragma once

#include "Views/Settings/Controllers/GeneralTabModel.h"
#include "Views/Settings/SettingsWindow.h"
#include "Views/Settings/Sound/SoundTabModel.h"

class SettingsDialogs;

// Builds the settings window's pages from the services they show. Tabs
// whose pages are not built yet show an empty page.
class SettingsPages {
public:
    SettingsPages() = delete;

    // Every general page gets the same services; `dialogs` (none: real
    // ones over the window) must outlive the pages; `sound`: the services of
    // the "Ton" page (none: an empty page).
    static SettingsWindow::PageFactory factory(GeneralTabModel::Environment general,
                                               SettingsDialogs* dialogs = nullptr,
                                               std::optional<SoundTabModel::Services> sound = std::nullopt);
};
