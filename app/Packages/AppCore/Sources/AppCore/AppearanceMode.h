#pragma once

#include <QJsonValue>
#include <QString>
#include <QStringView>

#include <array>
#include <optional>

// The user's appearance choice: follow the system, or always light or dark.
enum class AppearanceMode { system, light, dark };

inline size_t qHash(AppearanceMode mode, size_t seed = 0) noexcept
{
    return ::qHash(static_cast<int>(mode), seed);
}

class AppearanceModes {
public:
    static constexpr std::array<AppearanceMode, 3> allCases{AppearanceMode::system, AppearanceMode::light,
                                                            AppearanceMode::dark};

    static QString rawValue(AppearanceMode mode);
    // Exact raw values only.
    static std::optional<AppearanceMode> fromRawValue(QStringView raw);
    // "System", "Hell", "Dunkel"
    static QString label(AppearanceMode mode);

    // Whether the mode pins the dark (true) or light (false) appearance;
    // none for `system`, which hands the choice back to the desktop.
    static std::optional<bool> pinnedDark(AppearanceMode mode);
    // Whether the application draws dark, given the desktop's own scheme.
    static bool isDark(AppearanceMode mode, bool systemIsDark);

    // Reading never fails: anything but a known raw value is `system`.
    static AppearanceMode fromJson(const QJsonValue& value);
    static QJsonValue toJson(AppearanceMode mode) { return QJsonValue(rawValue(mode)); }
};
