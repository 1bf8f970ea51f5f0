#pragma once

#include "Models/NetworkPath.h"

#include <QObject>

// Tells the computer's network path: once when started and again after
// every change. Reports arrive on the thread that owns the monitor;
// duplicates are possible (the receiver compares signatures).
class NetworkPathMonitor : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~NetworkPathMonitor() override = default;

    // Begins watching and sends the first report; later calls do nothing.
    virtual void start() = 0;

signals:
    void pathChanged(const NetworkPath& path);
};
