#pragma once

#include <QString>

#include <optional>

// The licence of the dataset a voice was trained on.
struct VoiceLicense {
    QString name;
    QString dataset;
    // Web address of the dataset's public page.
    QString url;
    // False keeps the voice out of everything that is offered.
    bool allowsRedistribution = false;
    std::optional<QString> attribution;

    bool operator==(const VoiceLicense&) const = default;
};
