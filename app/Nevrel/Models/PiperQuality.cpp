/*
 * Maps a voice quality to its stored text and back, and to its German label. Reading searches the
 * qualities in `all` for the one whose rawValue equals the text, so both directions share one
 * spelling.
 */
#include "Models/PiperQuality.h"

std::optional<PiperQuality> PiperQualities::fromRawValue(QStringView raw)
{
    // A quality missing from `all` could still be written but would no longer be read back.
    for (const PiperQuality quality : all) {
        if (raw == rawValue(quality)) {
            return quality;
        }
    }
    return std::nullopt;
}

QString PiperQualities::rawValue(PiperQuality quality)
{
    switch (quality) {
    case PiperQuality::xLow:
        return QStringLiteral("x_low");
    case PiperQuality::low:
        return QStringLiteral("low");
    case PiperQuality::medium:
        return QStringLiteral("medium");
    case PiperQuality::high:
        return QStringLiteral("high");
    }
    return {};
}

QString PiperQualities::label(PiperQuality quality)
{
    switch (quality) {
    case PiperQuality::xLow:
        return QStringLiteral("sehr niedrig");
    case PiperQuality::low:
        return QStringLiteral("niedrig");
    case PiperQuality::medium:
        return QStringLiteral("mittel");
    case PiperQuality::high:
        return QStringLiteral("hoch");
    }
    return {};
}
