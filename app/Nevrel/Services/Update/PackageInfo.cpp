/*
 * Converts a package's identity between JSON and the struct, rejecting input that is no JSON
 * object or lacks a required key.
 */
#include "Services/Update/PackageInfo.h"

#include "AppCore/JsonRead.h"

#include <QJsonDocument>
#include <QJsonObject>

std::optional<PackageInfo> PackageInfo::decode(QByteArrayView json)
{
    const auto object = JsonRead::parseObject(json);
    if (!object) {
        return std::nullopt;
    }
    const auto id = JsonRead::string(*object, u"applicationId");
    const auto build = JsonRead::integer(*object, u"buildNumber");
    const auto identifier = JsonRead::string(*object, u"buildIdentifier");
    const auto version = JsonRead::string(*object, u"shortVersion");
    // Only shortVersion may be absent; it then becomes an empty string, whereas a value of another
    // type fails the decode.
    if (!id.isPresent() || !build.isPresent() || !identifier.isPresent() || version.isWrongType()) {
        return std::nullopt;
    }
    return PackageInfo{id.value, build.value, identifier.value, version.valueOr(QString())};
}

// Writes shortVersion even when it is empty, so a key that was missing on decode comes back as an
// empty string.
QByteArray PackageInfo::encode() const
{
    QJsonObject object;
    object.insert(QStringLiteral("applicationId"), applicationId);
    object.insert(QStringLiteral("buildNumber"), buildNumber);
    object.insert(QStringLiteral("buildIdentifier"), buildIdentifier);
    object.insert(QStringLiteral("shortVersion"), shortVersion);
    return QJsonDocument(object).toJson(QJsonDocument::Indented);
}
