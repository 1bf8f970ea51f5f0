#pragma once

#include "Models/WebhookMapping.h"

#include <QJsonObject>
#include <QString>

// The camera entries of the profiles the roads seed: one for a camera of
// the loopback console, opened by the console's events of the given kinds
// and not by the relay's triggers, and its stored form.
namespace CameraEntry {

// Named by `label`, its webhook by the label in lower case.
WebhookMapping forCamera(const QString& cameraId, const QString& label, const TriggerKindSet& triggers);

// The entry as the settings store it; `withActionTokens`: the tokens of
// its buttons too.
QJsonObject stored(const WebhookMapping& entry, bool withActionTokens = false);

} // namespace CameraEntry
