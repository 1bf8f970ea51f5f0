#pragma once

#include "AppCore/TriggerKind.h"

#include <QJsonValue>
#include <QList>
#include <QString>

#include <optional>

// A camera as the console lists it, with the console's many detection
// fields reduced to our trigger kinds.
struct ProtectCamera {
    QString id;
    QString name;
    std::optional<QString> modelName;
    bool isConnected = false;
    bool hasSpeaker = false;
    bool hasMic = false;
    // What the camera can report; always holds motion, and ring for doorbells.
    TriggerKindSet supportedTriggers;
    // What is switched on at the console; a subset of supportedTriggers.
    TriggerKindSet enabledTriggers;

    // Lenient: only a missing or non-text "id" (or a value that is no
    // object) fails; every other odd field counts as absent.
    static std::optional<ProtectCamera> fromJson(const QJsonValue& value);
    // The camera list: one bad camera fails the whole list.
    static std::optional<QList<ProtectCamera>> listFromJson(const QJsonValue& value);

    bool operator==(const ProtectCamera&) const = default;
};
