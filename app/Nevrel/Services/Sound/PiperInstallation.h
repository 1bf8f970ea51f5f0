#pragma once

#include <QString>

#include <optional>

// Where the speech program and its espeak-ng data lie. The program is not
// packaged by Debian; it is installed beside the application under
// "<prefix>/lib/nevrel/piper/" (the program "piper" with its
// "espeak-ng-data" folder), or the user names the program in the settings
// and its data folder is looked for beside it.
struct PiperInstallation {
    QString executable;
    QString espeakData;

    // "<prefix>/lib/nevrel/piper/piper" and ".../piper/espeak-ng-data".
    static PiperInstallation inPrefix(const QString& prefix);
    // A program named by path, with "espeak-ng-data" in its folder.
    static PiperInstallation besideExecutable(const QString& executable);
    // The configured program when one is set (non-empty), else the one in
    // the application's prefix (the folder above its "bin").
    static PiperInstallation locate(const std::optional<QString>& configuredExecutable, const QString& applicationDir);

    bool operator==(const PiperInstallation&) const = default;
};
