/*
 * Maps the appearance choices to stored text, to German labels and to a dark flag, and reads them
 * back from JSON. isDark() builds on the per-mode decision in pinnedDark(), and fromJson() goes
 * through fromRawValue(), so text written by rawValue() reads back as the same mode.
 */
#include "AppCore/AppearanceMode.h"

QString AppearanceModes::rawValue(AppearanceMode mode)
{
    switch (mode) {
    case AppearanceMode::system:
        return QStringLiteral("system");
    case AppearanceMode::light:
        return QStringLiteral("light");
    case AppearanceMode::dark:
        return QStringLiteral("dark");
    }
    // Reached only for a value outside the enum, which is then stored as system.
    return QStringLiteral("system");
}

std::optional<AppearanceMode> AppearanceModes::fromRawValue(QStringView raw)
{
    if (raw == u"system")
        return AppearanceMode::system;
    if (raw == u"light")
        return AppearanceMode::light;
    if (raw == u"dark")
        return AppearanceMode::dark;
    // The comparison is case-sensitive, so "Dark" gives none here and system in fromJson().
    return std::nullopt;
}

QString AppearanceModes::label(AppearanceMode mode)
{
    switch (mode) {
    case AppearanceMode::system:
        return QStringLiteral("System");
    case AppearanceMode::light:
        return QStringLiteral("Hell");
    case AppearanceMode::dark:
        return QStringLiteral("Dunkel");
    }
    return QString();
}

std::optional<bool> AppearanceModes::pinnedDark(AppearanceMode mode)
{
    switch (mode) {
    case AppearanceMode::system:
        return std::nullopt;
    case AppearanceMode::light:
        return false;
    case AppearanceMode::dark:
        return true;
    }
    return std::nullopt;
}

bool AppearanceModes::isDark(AppearanceMode mode, bool systemIsDark)
{
    // The desktop's scheme counts only when nothing is pinned.
    return pinnedDark(mode).value_or(systemIsDark);
}

AppearanceMode AppearanceModes::fromJson(const QJsonValue& value)
{
    if (!value.isString()) {
        return AppearanceMode::system;
    }
    return fromRawValue(value.toString()).value_or(AppearanceMode::system);
}
