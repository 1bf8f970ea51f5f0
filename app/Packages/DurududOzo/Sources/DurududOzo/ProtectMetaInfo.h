#pragma once

#include <QJsonValue>
#include <QString>

#include <optional>

// The console's meta info reply; reading it proves that the API key works.
struct ProtectMetaInfo {
    QString applicationVersion;

    // Needs an object with a text "applicationVersion"; other keys are ignored.
    static std::optional<ProtectMetaInfo> fromJson(const QJsonValue& value);

    bool operator==(const ProtectMetaInfo&) const = default;
};
