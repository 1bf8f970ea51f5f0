#include "Services/Popup/PopupAspectRatio.h"

std::optional<double> PopupAspectRatio::of(const WebhookMapping& entry, const QHash<QString, double>& cameraRatios)
{
    if (entry.crop && entry.width > 0 && entry.height > 0) {
        return entry.width / entry.height;
    }
    if (entry.protectCameraId) {
        if (const auto found = cameraRatios.constFind(*entry.protectCameraId); found != cameraRatios.constEnd()) {
            return *found;
        }
    }
    return std::nullopt;
}
