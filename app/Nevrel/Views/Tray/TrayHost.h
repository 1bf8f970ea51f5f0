#pragma once

class SystemTrayWatch;

// Whether the desktop shows tray icons at all. GNOME, for one, shows none
// without an extension; the application must then be reached another way.
class TrayHost {
public:
    TrayHost() = delete;

    // An XEmbed system tray, or a StatusNotifier host registered with the
    // session's StatusNotifier watcher. The XEmbed tray as `watch` sees it
    // now, when it can follow one.
    static bool isAvailable(const SystemTrayWatch* watch = nullptr);
    // Only the second: the watcher runs and a host has registered with it.
    static bool hasStatusNotifierHost();
};
