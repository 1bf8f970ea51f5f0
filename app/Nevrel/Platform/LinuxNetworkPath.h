#pragma once

#include "Models/NetworkPath.h"

#include <QString>

// The current network path as Linux describes it: the interfaces that
// carry a default route (IPv4 and IPv6, lowest metric first) and the link
// kind of the first one from sysfs (a "wireless" entry: Wi-Fi; DEVTYPE
// "wwan": cellular; anything else counts as wired).
class LinuxNetworkPath {
public:
    LinuxNetworkPath() = delete;

    // The roots are parameters so tests can hand in a tree of their own.
    static NetworkPath read(const QString& procRoot = QStringLiteral("/proc"),
                            const QString& sysRoot = QStringLiteral("/sys"));
};
