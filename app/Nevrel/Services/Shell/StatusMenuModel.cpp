/*
 * Derives the unmute title, the camera entries and the mute timer's delay from the arguments
 * alone. Nothing is kept between calls, and the current time comes in as `now`, so results follow
 * the caller's clock.
 */
#include "Services/Shell/StatusMenuModel.h"

#include <algorithm>
#include <cmath>

namespace StatusMenuModel {

std::optional<QString> unmuteTitle(const MuteSchedule& schedule, Date now)
{
    // A global mute takes precedence: its remaining time is shown even when single cameras are
    // muted too.
    if (const auto end = schedule.globalEnd(now)) {
        const double remaining = end->secondsSince(now);
        // Rounded up, so 61 s left reads as 2 minutes; the lower bound keeps the title from saying
        // 0.
        const qint64 minutes = std::max<qint64>(1, qint64(std::ceil(remaining / 60.0)));
        return QStringLiteral("Stummschaltung aufheben (noch %1 Min.)").arg(minutes);
    }
    const qsizetype cameras = schedule.activeCameraMutes(now).size();
    if (cameras == 1) {
        return QStringLiteral("Stummschaltung aufheben (1 Kamera)");
    }
    if (cameras > 1) {
        return QStringLiteral("Stummschaltung aufheben (%1 Kameras)").arg(cameras);
    }
    return std::nullopt;
}

QList<CameraEntry> cameraEntries(const QList<WebhookMapping>& mappings)
{
    QList<CameraEntry> entries;
    for (const WebhookMapping& mapping : mappings) {
        const QString title = mapping.displayName();
        // An address of spaces alone does not count. A camera that is not playable stays in the
        // list, disabled.
        const bool playable = !mapping.rtspsURL.trimmed().isEmpty() || mapping.protectCameraId.has_value();
        entries.append({title, mapping.entryId, playable});
    }
    return entries;
}

std::optional<double> muteExpiryDelay(const MuteSchedule& schedule, Date now)
{
    const auto next = schedule.nextExpiry(now);
    if (!next) {
        return std::nullopt;
    }
    const double delay = next->secondsSince(now);
    // The floor keeps a timer that re-arms itself from spinning on a mute about to end: 0.1 s
    // becomes 0.5, as does a delay that is not finite.
    return std::isfinite(delay) ? std::max(0.5, delay) : 0.5;
}

} // namespace StatusMenuModel
