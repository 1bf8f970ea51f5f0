#pragma once

#include "Models/WebhookMapping.h"

#include <QHash>
#include <QString>

#include <optional>

// The aspect ratio (width over height) a camera entry's popup shows: that
// of its crop, else that of its console camera's picture as far as the
// console session has learnt it; none leaves the default to the sizing.
class PopupAspectRatio {
public:
    PopupAspectRatio() = delete;

    static std::optional<double> of(const WebhookMapping& entry, const QHash<QString, double>& cameraRatios);
};
