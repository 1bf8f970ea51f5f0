/*
 * Fills camera mappings in code and takes their stored form from the model's own serialisation.
 */
#include "CameraEntry.h"

#include <QJsonDocument>

namespace CameraEntry {

WebhookMapping forCamera(const QString& cameraId, const QString& label, const TriggerKindSet& triggers)
{
    WebhookMapping entry;
    entry.webhookId = label.toLower();
    entry.label = label;
    entry.protectCameraId = cameraId;
    entry.triggers = triggers;
    entry.webhookTriggerEnabled = false;
    return entry;
}

QJsonObject stored(const WebhookMapping& entry, bool withActionTokens)
{
    // When toJson yields no value, the result is an empty object, not an error.
    return QJsonDocument::fromJson(entry.toJson(withActionTokens).value_or(QByteArray())).object();
}

} // namespace CameraEntry
