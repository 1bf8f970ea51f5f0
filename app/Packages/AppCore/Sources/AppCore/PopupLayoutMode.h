#pragma once

#include <QJsonValue>
#include <QString>
#include <QStringView>

#include <array>

// The user's choice between small miniatures that expand on hover and
// full popups.
enum class PopupLayoutMode { miniature, full };

inline size_t qHash(PopupLayoutMode mode, size_t seed = 0) noexcept
{
    return ::qHash(static_cast<int>(mode), seed);
}

class PopupLayoutModes {
public:
    static constexpr std::array<PopupLayoutMode, 2> allCases{PopupLayoutMode::miniature, PopupLayoutMode::full};

    static QString rawValue(PopupLayoutMode mode);
    static QString label(PopupLayoutMode mode);

    // Reading never fails: exactly "full" is full, anything else miniature.
    static PopupLayoutMode fromRawValue(QStringView raw);
    static PopupLayoutMode fromJson(const QJsonValue& value);
    static QJsonValue toJson(PopupLayoutMode mode) { return QJsonValue(rawValue(mode)); }
};
