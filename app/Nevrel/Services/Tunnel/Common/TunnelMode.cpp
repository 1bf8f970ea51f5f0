#include "Services/Tunnel/Common/TunnelMode.h"

QString TunnelModes::rawValue(TunnelMode mode)
{
    switch (mode) {
    case TunnelMode::automatic:
        return QStringLiteral("automatic");
    case TunnelMode::always:
        return QStringLiteral("always");
    case TunnelMode::off:
        return QStringLiteral("off");
    }
    return QStringLiteral("automatic");
}

std::optional<TunnelMode> TunnelModes::fromRawValue(const QString& raw)
{
    for (const TunnelMode mode : allCases) {
        if (rawValue(mode) == raw) {
            return mode;
        }
    }
    return std::nullopt;
}

QString TunnelModes::label(TunnelMode mode)
{
    switch (mode) {
    case TunnelMode::automatic:
        return QStringLiteral("Automatisch");
    case TunnelMode::always:
        return QStringLiteral("Immer");
    case TunnelMode::off:
        return QStringLiteral("Nie");
    }
    return QString();
}
