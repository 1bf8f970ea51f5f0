#pragma once

#include <QObject>

// Tells of every left or right button press on the desktop, also of those
// that go to other programs, without taking them from anyone. Quiet until
// started.
class ButtonPressMonitor : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~ButtonPressMonitor() override = default;

    // False where presses cannot be watched; then nothing is reported.
    virtual bool isAvailable() const = 0;
    virtual void start() = 0;
    virtual void stop() = 0;

signals:
    void pressed();
};
