#pragma once

#include <QObject>

// Tells when the machine has woken from sleep. Observers connect to
// `didWake`, which arrives on the main thread.
class SystemWakeMonitor : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~SystemWakeMonitor() override = default;

signals:
    void didWake();
};
