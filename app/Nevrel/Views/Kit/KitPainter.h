#pragma once

#include <QColor>
#include <QRectF>

class QPainter;

// The drawing rules every kit control shares: rounded rectangles and inner
// borders (a stroke drawn entirely inside the shape's edge).
class KitPainter {
public:
    KitPainter() = delete;

    static void fillRounded(QPainter& painter, const QRectF& rect, qreal radius, const QColor& colour);
    // A `width` stroke inside `rect`: the shape inset by half the width.
    static void strokeInner(QPainter& painter, const QRectF& rect, qreal radius, const QColor& colour,
                            qreal width = 1.0);
    // The field look of text fields, field buttons, pop-up and duration
    // fields: `Tokens.field` with a 1-pt `Tokens.chipBorder` border.
    static void fieldBackground(QPainter& painter, const QRectF& rect, qreal radius, bool dark);
    // The border a field gets while its text has the keyboard: the accent
    // at 60 %, 2 wide, inside the field's rounded rectangle.
    static void editingBorder(QPainter& painter, const QRectF& rect, qreal radius, const QColor& accent);

    // The kit's feedback rule: 0.45 disabled (wins), 0.7 pressed, else 1.
    static qreal opacity(bool enabled, bool pressed);
};
