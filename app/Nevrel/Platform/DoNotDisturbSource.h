#pragma once

#include <QObject>

#include <optional>

// One place the desktop keeps its do-not-disturb switch.
class DoNotDisturbSource : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~DoNotDisturbSource() override = default;

    // Whether do-not-disturb is on; none when this desktop has no such
    // switch here (no service, no setting).
    virtual std::optional<bool> isOn() const = 0;

signals:
    void changed();
};
