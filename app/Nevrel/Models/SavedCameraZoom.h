#pragma once

#include <QJsonValue>

#include <optional>

class JsonWriter;

// The zoom of a camera's popup video, kept between popups when the entry
// asks for it: factor and pan offset in points. No range is enforced.
struct SavedCameraZoom {
    double scale = 1.0;
    double panOffsetX = 0.0;
    double panOffsetY = 0.0;

    // All three keys required.
    static std::optional<SavedCameraZoom> fromJson(const QJsonValue& value);
    void write(JsonWriter& writer) const;

    bool operator==(const SavedCameraZoom&) const = default;
};
