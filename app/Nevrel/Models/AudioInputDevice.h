#pragma once

#include <QString>

// An audio input device of the system.
struct AudioInputDevice {
    // The device's persistent id (what the sound settings store).
    QString uid;
    QString name;

    bool operator==(const AudioInputDevice&) const = default;
};
