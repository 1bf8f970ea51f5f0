#pragma once

#include <QString>

#include <array>
#include <optional>

// The kind of network the computer was on. The raw values are stored.
enum class NetworkKind { wifi, ethernet, cellular, other };

class NetworkKinds {
public:
    NetworkKinds() = delete;

    static constexpr std::array<NetworkKind, 4> allCases{NetworkKind::wifi, NetworkKind::ethernet,
                                                         NetworkKind::cellular, NetworkKind::other};

    static QString rawValue(NetworkKind kind);
    // Only the exact raw values.
    static std::optional<NetworkKind> fromRawValue(const QString& raw);
    // The German word the tunnel texts use.
    static QString label(NetworkKind kind);
};
