#pragma once

#include "Models/CameraAction.h"
#include "Models/CameraCrop.h"
#include "Models/CameraHotkey.h"
#include "Models/PopupPosition.h"
#include "Models/SavedCameraZoom.h"

#include "AppCore/EventRule.h"
#include "AppCore/PopupSizeOverride.h"
#include "AppCore/StreamQuality.h"
#include "AppCore/TriggerKind.h"
#include "AppCore/UuidText.h"

#include <QByteArray>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <QUuid>

#include <optional>

class JsonWriter;

// One camera entry: which camera, how its popup looks and behaves, and what
// opens it. Stored as a JSON object in the settings and in exports; its keys
// and their order are a file format.
struct WebhookMapping {
    static constexpr double legacyWidth = 480.0;
    static constexpr double legacyHeight = 270.0;

    QUuid entryId = UuidText::random();
    // Alarm webhook id that relay events carry.
    QString webhookId;
    // Stream address typed by the user; may be empty with a console camera.
    QString rtspsURL;
    QString label;
    std::optional<PopupPosition> positionOverride;
    // The popup's size in points (while cropped: the cropped size); its
    // aspect ratio shapes the popup.
    double width = legacyWidth;
    double height = legacyHeight;
    bool soundEnabled = true;
    bool rememberZoom = false;
    std::optional<SavedCameraZoom> savedZoom;
    std::optional<CameraHotkey> hotkey;
    std::optional<CameraCrop> crop;
    QList<CameraAction> actions;
    std::optional<QString> protectCameraId;
    TriggerKindSet triggers{TriggerKind::ring, TriggerKind::person};
    bool webhookTriggerEnabled = true;
    bool chimeOnOpen = false;
    bool showNameAndTime = true;
    // Not part of this record's JSON; kept in a side record.
    StreamQuality streamQuality = StreamQualities::standard;
    QList<EventRule> eventRules;
    PopupSizeOverride sizeOverride;

    const QUuid& id() const { return entryId; }
    // The name the camera shows under: the label trimmed, else the webhook
    // id trimmed, else "Kamera".
    QString displayName() const;

    // Lenient: most bad fields take their default. Fails (nothing) only for
    // a non-object, an "entryId" that is no UUID, a missing or non-text
    // "webhookId", "rtspsURL" or "label", a size that is not a number, or a
    // non-bool "soundEnabled" / "rememberZoom". Older entries' "widthOverride"
    // and "heightOverride" are read when "width" / "height" are absent.
    static std::optional<WebhookMapping> fromJson(const QJsonValue& value);
    // The current form only. Button tokens are written only for an export
    // (`includeActionTokens`). A non-finite number fails the writer.
    void write(JsonWriter& writer, bool includeActionTokens = false) const;
    // The object alone, or nothing when it cannot be written.
    std::optional<QByteArray> toJson(bool includeActionTokens = false) const;

    bool operator==(const WebhookMapping&) const = default;
};
