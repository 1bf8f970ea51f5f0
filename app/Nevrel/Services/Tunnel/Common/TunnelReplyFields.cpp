#include "Services/Tunnel/Common/TunnelReplyFields.h"

#include "AppCore/JsonRead.h"

#include <QJsonArray>

namespace {

template <typename T>
bool readOptional(const JsonField<T>& field, T& out)
{
    if (field.isAbsent()) {
        return true;
    }
    if (!field.isPresent()) {
        return false;
    }
    out = field.value;
    return true;
}

template <typename T>
bool readRequired(const JsonField<T>& field, T& out)
{
    if (!field.isPresent()) {
        return false;
    }
    out = field.value;
    return true;
}

} // namespace

bool TunnelReplyFields::optionalString(const QJsonObject& object, QStringView key, QString& out)
{
    return readOptional(JsonRead::string(object, key), out);
}

bool TunnelReplyFields::optionalString(const QJsonObject& object, QStringView key, std::optional<QString>& out)
{
    const JsonField<QString> field = JsonRead::string(object, key);
    if (field.isWrongType()) {
        return false;
    }
    out = field.optional();
    return true;
}

bool TunnelReplyFields::optionalBool(const QJsonObject& object, QStringView key, bool& out)
{
    return readOptional(JsonRead::boolean(object, key), out);
}

bool TunnelReplyFields::optionalInteger(const QJsonObject& object, QStringView key, qint64& out)
{
    return readOptional(JsonRead::integer(object, key), out);
}

bool TunnelReplyFields::optionalStrings(const QJsonObject& object, QStringView key, QStringList& out)
{
    QJsonArray array;
    if (!readOptional(JsonRead::array(object, key), array)) {
        return false;
    }
    QStringList values;
    values.reserve(array.size());
    for (const QJsonValue& element : std::as_const(array)) {
        if (!element.isString()) {
            return false;
        }
        values.append(element.toString());
    }
    out = values;
    return true;
}

bool TunnelReplyFields::optionalObjects(const QJsonObject& object, QStringView key, QList<QJsonObject>& out)
{
    QJsonArray array;
    if (!readOptional(JsonRead::array(object, key), array)) {
        return false;
    }
    QList<QJsonObject> values;
    values.reserve(array.size());
    for (const QJsonValue& element : std::as_const(array)) {
        if (!element.isObject()) {
            return false;
        }
        values.append(element.toObject());
    }
    out = values;
    return true;
}

bool TunnelReplyFields::requiredString(const QJsonObject& object, QStringView key, QString& out)
{
    return readRequired(JsonRead::string(object, key), out);
}

bool TunnelReplyFields::requiredBool(const QJsonObject& object, QStringView key, bool& out)
{
    return readRequired(JsonRead::boolean(object, key), out);
}
