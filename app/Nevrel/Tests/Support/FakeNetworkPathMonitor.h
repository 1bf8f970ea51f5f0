#pragma once

#include "Platform/NetworkPathMonitor.h"

// A network path monitor without a socket: counts its starts and reports
// whatever path the test hands it.
class FakeNetworkPathMonitor : public NetworkPathMonitor {
    Q_OBJECT
public:
    using NetworkPathMonitor::NetworkPathMonitor;

    void start() override { ++starts; }
    void report(const NetworkPath& path) { emit pathChanged(path); }

    int starts = 0;
};
