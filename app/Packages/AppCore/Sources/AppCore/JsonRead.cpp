/*
 * Turns Qt JSON into typed fields that carry a value or the reason there is none. The accessors
 * for a bare value hold the type checks; those for an object and key only look the key up and pass
 * the value on, so both forms judge a value alike. Missing arises only where a key is looked up.
 * The document parsers all go through parse and give a plain nullopt on failure, without a
 * position or cause.
 */
#include "AppCore/JsonRead.h"

#include "AppCore/UuidText.h"

#include <QJsonDocument>
#include <QJsonParseError>
#include <QVariant>

#include <cmath>

namespace {

// The helpers for the states without a value fill in T{}, so code that reads `value` without
// checking the state sees, for example, an empty string, 0 or false.
template <typename T>
JsonField<T> missing()
{
    return {JsonFieldState::Missing, T{}};
}
template <typename T>
JsonField<T> null()
{
    return {JsonFieldState::Null, T{}};
}
template <typename T>
JsonField<T> wrong()
{
    return {JsonFieldState::WrongType, T{}};
}
template <typename T>
JsonField<T> present(T value)
{
    return {JsonFieldState::Present, std::move(value)};
}

// Settles only whether the key exists. An explicit null still reaches `read`, which is what keeps
// Null apart from Missing.
template <typename T, typename F>
JsonField<T> lookup(const QJsonObject& object, QStringView key, F&& read)
{
    const auto it = object.constFind(key);
    if (it == object.constEnd()) {
        return missing<T>();
    }
    return read(it.value());
}

} // namespace

std::optional<QJsonValue> JsonRead::parse(QByteArrayView bytes)
{
    // QJsonDocument only takes objects and arrays at the top level; wrap the
    // input so a bare scalar document parses too.
    QByteArray wrapped;
    wrapped.reserve(bytes.size() + 2);
    wrapped.append('[').append(bytes.data(), bytes.size()).append(']');
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(wrapped, &error);
    if (error.error != QJsonParseError::NoError || !document.isArray()) {
        return std::nullopt;
    }
    const QJsonArray array = document.array();
    // The added brackets let through input that is not a single document: "1,2" becomes [1,2] with
    // two elements, and empty input becomes [] with none. Requiring exactly one element turns both
    // away.
    if (array.size() != 1) {
        return std::nullopt;
    }
    return array.at(0);
}

std::optional<QJsonObject> JsonRead::parseObject(QByteArrayView bytes)
{
    const auto value = parse(bytes);
    // A valid document of another kind, such as an array, gives the same nullopt as a syntax
    // error.
    if (!value || !value->isObject()) {
        return std::nullopt;
    }
    return value->toObject();
}

std::optional<QJsonArray> JsonRead::parseArray(QByteArrayView bytes)
{
    const auto value = parse(bytes);
    if (!value || !value->isArray()) {
        return std::nullopt;
    }
    return value->toArray();
}

// Never returns WrongType, since no expected type is known here: whatever is not null counts as
// Present.
JsonFieldState JsonRead::stateOf(const QJsonObject& object, QStringView key)
{
    const auto it = object.constFind(key);
    if (it == object.constEnd()) {
        return JsonFieldState::Missing;
    }
    return it.value().isNull() ? JsonFieldState::Null : JsonFieldState::Present;
}

bool JsonRead::isIntegerLiteral(const QJsonValue& value)
{
    if (!value.isDouble()) {
        return false;
    }
    // QJsonValue reports Double for every number, so its type does not tell how the number is
    // stored. The variant does: it holds a LongLong for integer storage and a double otherwise.
    return value.toVariant().typeId() == QMetaType::LongLong;
}

JsonField<QString> JsonRead::string(const QJsonValue& value)
{
    if (value.isNull())
        return null<QString>();
    if (!value.isString())
        return wrong<QString>();
    return present(value.toString());
}

JsonField<bool> JsonRead::boolean(const QJsonValue& value)
{
    if (value.isNull())
        return null<bool>();
    if (!value.isBool())
        return wrong<bool>();
    return present(value.toBool());
}

JsonField<qint64> JsonRead::integer(const QJsonValue& value)
{
    if (value.isNull())
        return null<qint64>();
    if (!value.isDouble())
        return wrong<qint64>();
    // Integer storage is read directly, because a detour through double would round values beyond
    // 2^53: 9007199254740993 would come back as 9007199254740992.
    if (isIntegerLiteral(value)) {
        return present<qint64>(value.toInteger());
    }
    const double d = value.toDouble();
    // 2^63 is exactly representable; anything at or beyond it does not fit.
    constexpr double limit = 9223372036854775808.0;
    // The upper bound excludes equality because 2^63 is one more than the largest qint64, while
    // -2^63 is itself the smallest and passes. A fraction fails the trunc test, as 1.5 becomes 1.
    // All this has to precede the cast, which is undefined for a double out of range.
    if (!std::isfinite(d) || std::trunc(d) != d || d >= limit || d < -limit) {
        return wrong<qint64>();
    }
    return present(static_cast<qint64>(d));
}

JsonField<double> JsonRead::number(const QJsonValue& value)
{
    if (value.isNull())
        return null<double>();
    if (!value.isDouble())
        return wrong<double>();
    const double d = value.toDouble();
    // Matters for values built in code, which can hold NaN or infinity although parsed ones do
    // not.
    if (!std::isfinite(d))
        return wrong<double>();
    return present(d);
}

JsonField<QUuid> JsonRead::uuid(const QJsonValue& value)
{
    if (value.isNull())
        return null<QUuid>();
    if (!value.isString())
        return wrong<QUuid>();
    const auto uuid = UuidText::parse(value.toString());
    // Text that is not a UUID reports WrongType just as a number does, so callers cannot tell the
    // two apart.
    if (!uuid)
        return wrong<QUuid>();
    return present(*uuid);
}

JsonField<Date> JsonRead::date(const QJsonValue& value)
{
    const auto seconds = number(value);
    // Null and WrongType keep the state that number found; the Date beside them is only a filler.
    if (!seconds.isPresent())
        return {seconds.state, Date{}};
    return present(Date::fromSecondsSinceReference(seconds.value));
}

// Checks the container only. The elements keep their own types and need the bare-value accessors
// in turn.
JsonField<QJsonArray> JsonRead::array(const QJsonValue& value)
{
    if (value.isNull())
        return null<QJsonArray>();
    if (!value.isArray())
        return wrong<QJsonArray>();
    return present(value.toArray());
}

JsonField<QJsonObject> JsonRead::object(const QJsonValue& value)
{
    if (value.isNull())
        return null<QJsonObject>();
    if (!value.isObject())
        return wrong<QJsonObject>();
    return present(value.toObject());
}

JsonField<QString> JsonRead::string(const QJsonObject& o, QStringView key)
{
    // `string` names two overloads, so it cannot be handed to lookup by name; the lambda picks the
    // bare-value one. The result type is spelled out because lookup cannot deduce it from its
    // arguments. The keyed accessors below follow the same pattern.
    return lookup<QString>(o, key, [](const QJsonValue& v) { return string(v); });
}
JsonField<bool> JsonRead::boolean(const QJsonObject& o, QStringView key)
{
    return lookup<bool>(o, key, [](const QJsonValue& v) { return boolean(v); });
}
JsonField<qint64> JsonRead::integer(const QJsonObject& o, QStringView key)
{
    return lookup<qint64>(o, key, [](const QJsonValue& v) { return integer(v); });
}
JsonField<double> JsonRead::number(const QJsonObject& o, QStringView key)
{
    return lookup<double>(o, key, [](const QJsonValue& v) { return number(v); });
}
JsonField<QUuid> JsonRead::uuid(const QJsonObject& o, QStringView key)
{
    return lookup<QUuid>(o, key, [](const QJsonValue& v) { return uuid(v); });
}
JsonField<Date> JsonRead::date(const QJsonObject& o, QStringView key)
{
    return lookup<Date>(o, key, [](const QJsonValue& v) { return date(v); });
}
JsonField<QJsonArray> JsonRead::array(const QJsonObject& o, QStringView key)
{
    return lookup<QJsonArray>(o, key, [](const QJsonValue& v) { return array(v); });
}
JsonField<QJsonObject> JsonRead::object(const QJsonObject& o, QStringView key)
{
    return lookup<QJsonObject>(o, key, [](const QJsonValue& v) { return object(v); });
}
