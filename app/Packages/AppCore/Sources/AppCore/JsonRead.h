#pragma once

#include "AppCore/Date.h"

#include <QByteArrayView>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QUuid>

#include <optional>

// What a lookup in a JSON object found. Stored records decode leniently and
// must tell a missing key from an explicit null and from a value of the
// wrong type, so every accessor below reports which of these it saw.
enum class JsonFieldState { Missing, Null, WrongType, Present };

template <typename T>
struct JsonField {
    JsonFieldState state = JsonFieldState::Missing;
    T value{};

    bool isPresent() const { return state == JsonFieldState::Present; }
    bool isMissing() const { return state == JsonFieldState::Missing; }
    bool isNull() const { return state == JsonFieldState::Null; }
    bool isWrongType() const { return state == JsonFieldState::WrongType; }
    // Missing or null: the key says nothing.
    bool isAbsent() const { return isMissing() || isNull(); }
    std::optional<T> optional() const { return isPresent() ? std::optional<T>(value) : std::nullopt; }
    T valueOr(T fallback) const { return isPresent() ? value : fallback; }
};

// Strict, type-checked reading of Qt JSON values. Integers accept only
// integral numbers that fit 64 bits (1.0 is accepted, 1.5 is not); numbers
// are always finite (Qt's parser never produces NaN or infinity); UUIDs use
// the strict text form of UuidText; dates are seconds since 2001.
class JsonRead {
public:
    // Parses a whole document; nullopt for anything that is not valid JSON.
    static std::optional<QJsonValue> parse(QByteArrayView bytes);
    static std::optional<QJsonObject> parseObject(QByteArrayView bytes);
    static std::optional<QJsonArray> parseArray(QByteArrayView bytes);

    static JsonFieldState stateOf(const QJsonObject& object, QStringView key);

    static JsonField<QString> string(const QJsonObject& object, QStringView key);
    static JsonField<bool> boolean(const QJsonObject& object, QStringView key);
    static JsonField<qint64> integer(const QJsonObject& object, QStringView key);
    static JsonField<double> number(const QJsonObject& object, QStringView key);
    static JsonField<QUuid> uuid(const QJsonObject& object, QStringView key);
    static JsonField<Date> date(const QJsonObject& object, QStringView key);
    static JsonField<QJsonArray> array(const QJsonObject& object, QStringView key);
    static JsonField<QJsonObject> object(const QJsonObject& object, QStringView key);

    // The same checks on a bare value (array elements, map values).
    static JsonField<QString> string(const QJsonValue& value);
    static JsonField<bool> boolean(const QJsonValue& value);
    static JsonField<qint64> integer(const QJsonValue& value);
    static JsonField<double> number(const QJsonValue& value);
    static JsonField<QUuid> uuid(const QJsonValue& value);
    static JsonField<Date> date(const QJsonValue& value);
    static JsonField<QJsonArray> array(const QJsonValue& value);
    static JsonField<QJsonObject> object(const QJsonValue& value);

    // True when Qt holds the number as a 64-bit integer (an integral
    // literal that fits; Qt's parser also stores "3.0" this way).
    static bool isIntegerLiteral(const QJsonValue& value);
};
