#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QStringView>

#include <optional>

class JsonWriter;

// The per-camera popup size the user may set: width, height, or neither
// (automatic). A present side is always finite and greater than 0.
class PopupSizeOverride {
public:
    static constexpr double minimumValue = 40.0;

    PopupSizeOverride() = default;
    PopupSizeOverride(std::optional<double> width, std::optional<double> height);

    static PopupSizeOverride automatic() { return {}; }
    static PopupSizeOverride legacyDefault() { return {480.0, 270.0}; }

    // The plain width and height of an older camera entry: exactly the
    // legacy default means automatic, otherwise each usable side is kept.
    static PopupSizeOverride migrated(double width, double height);

    std::optional<double> width() const { return m_width; }
    std::optional<double> height() const { return m_height; }
    bool isAutomatic() const { return !m_width && !m_height; }

    // A typed size: the first five ASCII digits of the text read as a
    // number; absent when that is not greater than 0.
    static std::optional<double> valueFromText(QStringView text);

    // JSON: {"width": n, "height": n}, each written only when present; a
    // missing, null, non-number or non-positive side reads as absent. Only
    // a non-object fails.
    static std::optional<PopupSizeOverride> fromJson(const QJsonValue& value);
    QJsonObject toJson() const;
    void write(JsonWriter& writer) const;

    bool operator==(const PopupSizeOverride&) const = default;

private:
    std::optional<double> m_width;
    std::optional<double> m_height;
};
