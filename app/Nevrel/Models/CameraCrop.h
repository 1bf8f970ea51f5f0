#pragma once

#include <QJsonValue>

#include <optional>

class JsonWriter;

// The part of a camera's picture its popup shows. `x`, `y`, `width` and
// `height` are fractions (0 to 1) of the picture, origin at the lower left;
// `originalWidth` and `originalHeight` are the popup's size in points before
// the crop, given back to the entry when the crop is removed.
struct CameraCrop {
    double x = 0.0;
    double y = 0.0;
    double width = 1.0;
    double height = 1.0;
    double originalWidth = 0.0;
    double originalHeight = 0.0;

    // All six keys required.
    static std::optional<CameraCrop> fromJson(const QJsonValue& value);
    void write(JsonWriter& writer) const;

    bool operator==(const CameraCrop&) const = default;
};
