#pragma once

#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QSize>
#include <QString>

// The application's one icon set: monochrome SVG files of our own
// (Resources/Icons/<name>.svg, drawn in black on a transparent ground),
// tinted at run time so they follow the light and dark appearance.
namespace IconSet {

// Whether an icon of that name is in the set.
bool has(const QString& name);

// The icon drawn at `size` logical pixels in `tint`, for a screen with the
// given device pixel ratio; a null pixmap for an unknown name.
QPixmap pixmap(const QString& name, QSize size, const QColor& tint, qreal devicePixelRatio = 1.0);

// The same as a QIcon (one pixmap per call; cheap enough for menus and
// buttons, cache the pixmap where an icon is painted every frame).
QIcon icon(const QString& name, QSize size, const QColor& tint, qreal devicePixelRatio = 1.0);

} // namespace IconSet
