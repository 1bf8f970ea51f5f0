#pragma once

#include "AppCore/JsonRead.h"
#include "AppCore/JsonWriter.h"

#include <QJsonValue>
#include <QStringView>

#include <array>
#include <cstddef>
#include <optional>

// Records made of a fixed list of required numbers (zoom, crop).
class JsonNumberFields {
public:
    // Every key's number; nothing when the value is not an object or any
    // key is missing or not a number.
    template <std::size_t N>
    static std::optional<std::array<double, N>> read(const QJsonValue& value, const std::array<QStringView, N>& keys)
    {
        if (!value.isObject()) {
            return std::nullopt;
        }
        const QJsonObject object = value.toObject();
        std::array<double, N> numbers{};
        for (std::size_t i = 0; i < N; ++i) {
            const auto field = JsonRead::number(object, keys[i]);
            if (!field.isPresent()) {
                return std::nullopt;
            }
            numbers[i] = field.value;
        }
        return numbers;
    }

    template <std::size_t N>
    static void write(JsonWriter& writer, const std::array<QStringView, N>& keys, const std::array<double, N>& numbers)
    {
        writer.beginObject();
        for (std::size_t i = 0; i < N; ++i) {
            writer.field(keys[i], numbers[i]);
        }
        writer.endObject();
    }
};
