/*
 * Converts network kinds to their stored text and back, and to the German word for display.
 * Reading compares against rawValue, so each stored spelling stands in one place only.
 */
#include "Models/NetworkKind.h"

QString NetworkKinds::rawValue(NetworkKind kind)
{
    switch (kind) {
    case NetworkKind::wifi:
        return QStringLiteral("wifi");
    case NetworkKind::ethernet:
        return QStringLiteral("ethernet");
    case NetworkKind::cellular:
        return QStringLiteral("cellular");
    case NetworkKind::other:
        return QStringLiteral("other");
    }
    return QStringLiteral("other");
}

std::optional<NetworkKind> NetworkKinds::fromRawValue(const QString& raw)
{
    // A kind left out of allCases could be written but not read back. The comparison is
    // case-sensitive: "WiFi" gives nothing.
    for (const NetworkKind kind : allCases) {
        if (rawValue(kind) == raw) {
            return kind;
        }
    }
    return std::nullopt;
}

QString NetworkKinds::label(NetworkKind kind)
{
    switch (kind) {
    case NetworkKind::wifi:
        return QStringLiteral("WLAN");
    case NetworkKind::ethernet:
        return QStringLiteral("Ethernet");
    case NetworkKind::cellular:
        return QStringLiteral("Mobilfunk");
    case NetworkKind::other:
        return QStringLiteral("Netzwerk");
    }
    return QStringLiteral("Netzwerk");
}
