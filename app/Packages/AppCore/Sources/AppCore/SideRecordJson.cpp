/*
 * Moves optional string lists into and out of JSON objects.
 */
#include "AppCore/SideRecordJson.h"

#include <QJsonArray>

std::optional<QStringList> SideRecordJson::strings(const QJsonObject& object, QStringView key)
{
    const auto array = JsonRead::array(object, key);
    // An empty array passes this test and gives an empty list, which is distinct from nothing.
    if (!array.isPresent()) {
        return std::nullopt;
    }
    QStringList list;
    for (const QJsonValue& element : array.value) {
        if (!element.isString()) {
            return std::nullopt;
        }
        list.append(element.toString());
    }
    return list;
}

void SideRecordJson::put(QJsonObject& object, const QString& key, const std::optional<QStringList>& value)
{
    // An unset value leaves the object untouched, including any key already there.
    if (value) {
        object.insert(key, QJsonArray::fromStringList(*value));
    }
}
