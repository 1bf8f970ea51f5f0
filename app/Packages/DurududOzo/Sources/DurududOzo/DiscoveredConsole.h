#pragma once

#include <QHashFunctions>
#include <QString>

#include <optional>

// A device found on the local network that may be a camera console.
struct DiscoveredConsole {
    QString ip; // dotted-decimal IPv4, the key of a candidate
    std::optional<QString> mac; // lower-case hex pairs joined by ":"
    std::optional<QString> hostname;
    std::optional<QString> model;

    // The model, else the host name, else the address; a present but empty
    // text counts as present.
    QString displayName() const;

    friend bool operator==(const DiscoveredConsole&, const DiscoveredConsole&) = default;
};

size_t qHash(const DiscoveredConsole& console, size_t seed = 0) noexcept;
