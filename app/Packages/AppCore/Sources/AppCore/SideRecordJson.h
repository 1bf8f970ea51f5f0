#pragma once

#include "AppCore/JsonRead.h"

#include <QByteArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <optional>

// Field readers and writers shared by the settings side records: every
// field is optional, and a value of the wrong type costs only that field.
class SideRecordJson {
public:
    static std::optional<QString> string(const QJsonObject& object, QStringView key)
    {
        return JsonRead::string(object, key).optional();
    }
    static std::optional<bool> boolean(const QJsonObject& object, QStringView key)
    {
        return JsonRead::boolean(object, key).optional();
    }
    static std::optional<double> number(const QJsonObject& object, QStringView key)
    {
        return JsonRead::number(object, key).optional();
    }
    // A list of strings, or nothing when any element is not a string.
    static std::optional<QStringList> strings(const QJsonObject& object, QStringView key);

    // A whole record from stored bytes: nothing for no bytes, bytes that are
    // not JSON, or JSON that is not an object.
    template <typename Record>
    static std::optional<Record> decode(const std::optional<QByteArray>& bytes)
    {
        if (!bytes) {
            return std::nullopt;
        }
        const auto object = JsonRead::parseObject(*bytes);
        if (!object) {
            return std::nullopt;
        }
        return Record::fromJson(*object);
    }

    // A present, non-null value handed to `read` (which returns an optional).
    template <typename Read>
    static auto nested(const QJsonObject& object, QStringView key, Read read) -> decltype(read(QJsonValue()))
    {
        if (JsonRead::stateOf(object, key) != JsonFieldState::Present) {
            return std::nullopt;
        }
        return read(object.value(key));
    }

    // A map of records: a missing or null key, a non-object, or a single
    // value that does not decode gives an empty map.
    template <typename T>
    static QMap<QString, T> map(const QJsonObject& object, QStringView key)
    {
        const auto stored = JsonRead::object(object, key);
        QMap<QString, T> result;
        if (!stored.isPresent()) {
            return result;
        }
        for (auto it = stored.value.begin(); it != stored.value.end(); ++it) {
            auto value = T::fromJson(it.value());
            if (!value) {
                return {};
            }
            result.insert(it.key(), std::move(*value));
        }
        return result;
    }

    template <typename T>
    static QJsonObject mapToJson(const QMap<QString, T>& map)
    {
        QJsonObject object;
        for (auto it = map.constBegin(); it != map.constEnd(); ++it) {
            object.insert(it.key(), it.value().toJson());
        }
        return object;
    }

    // Writes the field only when it has a value.
    template <typename T>
    static void put(QJsonObject& object, const QString& key, const std::optional<T>& value)
    {
        if (value) {
            object.insert(key, QJsonValue(*value));
        }
    }
    static void put(QJsonObject& object, const QString& key, const std::optional<QStringList>& value);
};
