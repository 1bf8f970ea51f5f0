#pragma once

#include "AppCore/AppearanceMode.h"
#include "AppCore/EventRuleList.h"
#include "AppCore/MuteDuration.h"
#include "AppCore/MuteSchedule.h"
#include "AppCore/PopupLayoutMode.h"
#include "AppCore/PopupSizeOverride.h"

#include <QByteArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>

// The first settings side record ("settingsExtensionsV2"): nine global
// settings and the newer per-entry and per-button fields, keyed by the
// entry's and the button's UUID text. Every field is optional and decodes
// on its own; a bad value costs only its field (or, inside a map, the map).
struct SettingsExtensions {
    struct Mapping {
        std::optional<QString> protectCameraId = std::nullopt;
        // Trigger-kind raw values, unchecked.
        std::optional<QStringList> triggers = std::nullopt;
        std::optional<bool> webhookTriggerEnabled = std::nullopt;
        std::optional<bool> chimeOnOpen = std::nullopt;
        std::optional<bool> showNameAndTime = std::nullopt;
        std::optional<PopupSizeOverride> size = std::nullopt;
        std::optional<EventRuleList> eventRules = std::nullopt;

        static std::optional<Mapping> fromJson(const QJsonValue& value);
        QJsonObject toJson() const;
        bool operator==(const Mapping&) const = default;
    };

    struct Action {
        std::optional<QString> icon = std::nullopt;
        std::optional<bool> confirmBeforeRun = std::nullopt;
        std::optional<QString> soundId = std::nullopt;

        static std::optional<Action> fromJson(const QJsonValue& value);
        QJsonObject toJson() const;
        bool operator==(const Action&) const = default;
    };

    std::optional<QString> protectHost = std::nullopt;
    std::optional<QString> protectCertificateFingerprint = std::nullopt;
    std::optional<QString> protectConsoleName = std::nullopt;
    std::optional<MuteSchedule> muteSchedule = std::nullopt;
    std::optional<MuteDuration> muteShort = std::nullopt;
    std::optional<MuteDuration> muteLong = std::nullopt;
    std::optional<AppearanceMode> appearance = std::nullopt;
    std::optional<PopupLayoutMode> popupLayoutMode = std::nullopt;
    std::optional<double> miniatureVolume = std::nullopt;
    QMap<QString, Mapping> mappings = {};
    QMap<QString, Action> actions = {};

    // Nothing for no bytes, bytes that are not JSON, or JSON that is not an
    // object.
    static std::optional<SettingsExtensions> decode(const std::optional<QByteArray>& bytes);
    static std::optional<SettingsExtensions> fromJson(const QJsonValue& value);
    QJsonObject toJson() const;
    // Compact JSON; nothing when a number is not finite.
    std::optional<QByteArray> encoded() const;

    // A copy keeping only the mappings and actions under the given keys.
    SettingsExtensions pruned(const QSet<QString>& validMappings, const QSet<QString>& validActions) const;

    bool operator==(const SettingsExtensions&) const = default;
};
