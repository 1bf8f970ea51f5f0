#pragma once

#include <QJsonObject>
#include <QStringList>
#include <QStringView>

#include <optional>

// The reading rules of the tunnel library's JSON replies: an absent key or
// null leaves the default in place, a value of another type makes the
// reader answer false, which fails the whole reply.
class TunnelReplyFields {
public:
    TunnelReplyFields() = delete;

    static bool optionalString(const QJsonObject& object, QStringView key, QString& out);
    static bool optionalString(const QJsonObject& object, QStringView key, std::optional<QString>& out);
    static bool optionalBool(const QJsonObject& object, QStringView key, bool& out);
    static bool optionalInteger(const QJsonObject& object, QStringView key, qint64& out);
    // Every element must be a string; a null element fails.
    static bool optionalStrings(const QJsonObject& object, QStringView key, QStringList& out);
    // Every element must be an object; nothing when the key is absent or null.
    static bool optionalObjects(const QJsonObject& object, QStringView key, QList<QJsonObject>& out);

    static bool requiredString(const QJsonObject& object, QStringView key, QString& out);
    static bool requiredBool(const QJsonObject& object, QStringView key, bool& out);
};
