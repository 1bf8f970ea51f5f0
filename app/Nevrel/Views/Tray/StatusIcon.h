#pragma once

#include "Models/ConnectionStatus.h"

#include <QColor>
#include <QImage>

// The tray icon: the camera glyph in the colour of the connection state,
// with an orange "Zzz" badge at the bottom right while popups are held back.
namespace StatusIcon {

QColor tint(ConnectionStatus status);
inline const QColor badgeColour{0xFF, 0x95, 0x00};

// Drawn at `side` pixels; a null image when the glyph is missing. A missing
// badge drawing only leaves the badge out.
QImage render(const QColor& tint, bool suppressedBadge, int side,
              const QString& glyph = QStringLiteral("menubar-camera"),
              const QString& badge = QStringLiteral("zzz-badge"));

} // namespace StatusIcon
