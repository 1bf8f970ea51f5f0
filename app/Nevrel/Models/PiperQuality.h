#pragma once

#include <QString>
#include <QStringView>

#include <array>
#include <optional>

// Quality level of a speech voice, stored as its raw value.
enum class PiperQuality { xLow, low, medium, high };

class PiperQualities {
public:
    static constexpr std::array<PiperQuality, 4> all{PiperQuality::xLow, PiperQuality::low, PiperQuality::medium,
                                                     PiperQuality::high};
    // Exactly "x_low", "low", "medium" or "high".
    static std::optional<PiperQuality> fromRawValue(QStringView raw);
    static QString rawValue(PiperQuality quality);
    // The German label ("sehr niedrig" … "hoch").
    static QString label(PiperQuality quality);
};
