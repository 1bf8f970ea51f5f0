#pragma once

// Whether the desktop shows tray icons at all. GNOME, for one, shows none
// without an extension; the application must then be reached another way.
class TrayHost {
public:
    TrayHost() = delete;

    // An XEmbed system tray, or a StatusNotifier host registered with the
    // session's StatusNotifier watcher.
    static bool isAvailable();
    // Only the second: the watcher runs and a host has registered with it.
    static bool hasStatusNotifierHost();
};
