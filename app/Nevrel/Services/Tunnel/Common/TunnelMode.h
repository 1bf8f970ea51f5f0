#pragma once

#include <QString>

#include <array>
#include <optional>

// When the user wants the tunnel used. The raw values are what the tunnel
// record stores.
enum class TunnelMode { automatic, always, off };

class TunnelModes {
public:
    TunnelModes() = delete;

    // In the order the mode pop-up lists them.
    static constexpr std::array<TunnelMode, 3> allCases{TunnelMode::automatic, TunnelMode::always, TunnelMode::off};

    static QString rawValue(TunnelMode mode);
    // Only the exact raw values; anything else (another capitalisation too)
    // gives nothing.
    static std::optional<TunnelMode> fromRawValue(const QString& raw);
    // The German name the pop-up shows.
    static QString label(TunnelMode mode);
};
