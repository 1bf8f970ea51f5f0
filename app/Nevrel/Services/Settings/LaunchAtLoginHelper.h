#pragma once

#include "Platform/LoginItemService.h"

// Brings the application's login item in line with the user's wish. Holds no
// state: every call asks the login item service it is given afresh.
class LaunchAtLoginHelper {
public:
    LaunchAtLoginHelper() = delete;

    // True when the wish now holds as far as the call can tell (registered,
    // removed, or already enabled); false when the desktop refused.
    static bool setEnabled(bool enabled, LoginItemService& service);

    // Whether the item is registered after trying to meet the wish.
    static bool synchronize(bool desired, LoginItemService& service);
};
