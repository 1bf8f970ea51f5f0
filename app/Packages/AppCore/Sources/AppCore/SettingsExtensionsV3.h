#pragma once

#include "AppCore/EventRuleList.h"
#include "AppCore/PopupSizeOverride.h"
#include "AppCore/StreamQuality.h"

#include <QByteArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QMap>
#include <QString>

#include <optional>

// The second settings side record ("settingsExtensionsV3"), keyed like the
// first. It is written with an entry for every button, so a button entry
// without `soundId` means the button has no sound.
struct SettingsExtensionsV3 {
    struct Mapping {
        std::optional<bool> showNameAndTime = std::nullopt;
        std::optional<PopupSizeOverride> size = std::nullopt;
        std::optional<EventRuleList> eventRules = std::nullopt;
        std::optional<StreamQuality> streamQuality = std::nullopt;

        static std::optional<Mapping> fromJson(const QJsonValue& value);
        QJsonObject toJson() const;
        bool operator==(const Mapping&) const = default;
    };

    struct Action {
        std::optional<QString> soundId = std::nullopt;

        static std::optional<Action> fromJson(const QJsonValue& value);
        QJsonObject toJson() const;
        bool operator==(const Action&) const = default;
    };

    QMap<QString, Mapping> mappings = {};
    QMap<QString, Action> actions = {};

    // Nothing for no bytes, bytes that are not JSON, or JSON that is not an
    // object.
    static std::optional<SettingsExtensionsV3> decode(const std::optional<QByteArray>& bytes);
    static std::optional<SettingsExtensionsV3> fromJson(const QJsonValue& value);
    QJsonObject toJson() const;
    // Compact JSON; nothing when a number is not finite.
    std::optional<QByteArray> encoded() const;

    bool operator==(const SettingsExtensionsV3&) const = default;
};
