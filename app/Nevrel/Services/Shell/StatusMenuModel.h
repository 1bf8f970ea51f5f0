#pragma once

#include "AppCore/Date.h"
#include "AppCore/MuteSchedule.h"
#include "Models/WebhookMapping.h"

#include <QList>
#include <QString>
#include <QUuid>

#include <optional>

// The parts of the status menu that are worked out when it opens.
namespace StatusMenuModel {

struct CameraEntry {
    QString title;
    QUuid entryId;
    bool enabled = false;
    friend bool operator==(const CameraEntry&, const CameraEntry&) = default;
};

// The unmute entry's title, or nothing when no mute runs (the entry hides).
std::optional<QString> unmuteTitle(const MuteSchedule& schedule, Date now);

// One entry per camera in settings order: trimmed label, else trimmed
// webhook id, else "Kamera"; enabled when it has a stream address or a
// console camera.
QList<CameraEntry> cameraEntries(const QList<WebhookMapping>& mappings);

// Seconds until the mute-expiry timer should fire (at least 0.5), or nothing
// when no mute ends after `now`.
std::optional<double> muteExpiryDelay(const MuteSchedule& schedule, Date now);

} // namespace StatusMenuModel
