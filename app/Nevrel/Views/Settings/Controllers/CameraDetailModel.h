#pragma once

#include "Models/WebhookMapping.h"

#include "DurududOzo/ProtectCamera.h"

#include <QList>
#include <QString>

#include <optional>

// The text rules of one camera entry's page and its advanced options: the
// header line, hotkey conflicts, picker options, stream warnings, size
// texts and the default trigger kinds. Pure functions, no widgets.
class CameraDetailModel {
public:
    CameraDetailModel() = delete;

    struct CameraOption {
        std::optional<QString> id;
        QString title;
        bool operator==(const CameraOption&) const = default;
    };

    // The entry's console camera from the list, if listed.
    static std::optional<ProtectCamera> camera(const WebhookMapping& entry, const QList<ProtectCamera>& cameras);
    // "nur Webhook", empty, or model name and "Lautsprecher" joined by " · ".
    static QString subtitle(const WebhookMapping& entry, const std::optional<ProtectCamera>& camera);
    // The text of the trigger section when no chips are shown.
    static QString triggerHint(const WebhookMapping& entry, const std::optional<QString>& lastError);

    // A warning when the entry's hotkey clashes with another entry's (or
    // the same hotkey sits on several); nothing blocks the hotkey.
    static std::optional<QString> hotkeyConflictMessage(const WebhookMapping& entry, const QList<WebhookMapping>& all);
    static QString conflictNamesMessage(const QString& prefix, const QList<WebhookMapping>& entries);

    static QList<CameraOption> cameraOptions(const WebhookMapping& entry, const QList<ProtectCamera>& cameras);

    static std::optional<QString> streamURLWarning(const QString& address);
    // One side of a size override as shown in its field: empty for
    // automatic; a side that is not finite or too large for a whole number
    // counts as automatic.
    static QString sizeText(const std::optional<double>& side);
    // A computed size as a placeholder (fraction cut off).
    static QString placeholderText(double value);
    // Gives an entry without kinds the console's enabled ones among ring,
    // person and person line when it moves to a listed camera; true when
    // the kinds changed.
    static bool applyDefaultTriggers(WebhookMapping& entry, const std::optional<QString>& newCameraId,
                                     const QList<ProtectCamera>& cameras);
};
