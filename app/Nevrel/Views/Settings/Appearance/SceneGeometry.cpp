/*
 * Computes where the parts of the scene lie on a canvas and paints them with QPainter. Popups,
 * hover bar and pointer are placed as if the popups sat at the right edge, then flipped by
 * mirroredRect() or mirroredPoint() when the layout is mirrored. drawMiniatures() and
 * drawFullPopups() read the Keys tracks at loop time t and hand each rectangle to drawPopup(),
 * which paints shadow, picture and overlays. What is painted later lies on top, so the order of
 * the calls matters.
 */
#include "Views/Settings/Appearance/SceneGeometry.h"

#include "Views/Settings/Appearance/Keys.h"
#include "Views/Settings/Appearance/ShadowCache.h"

#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QtMath>

#include <algorithm>
#include <cmath>

namespace LayoutPreview {

namespace {

QColor rgb(int r, int g, int b, double opacity = 1.0)
{
    QColor colour(r, g, b);
    colour.setAlphaF(static_cast<float>(opacity));
    return colour;
}

void fillRounded(QPainter& painter, const QRectF& rect, double radius, const QColor& colour)
{
    QPainterPath path;
    path.addRoundedRect(rect, radius, radius);
    painter.fillPath(path, colour);
}

// A miniature is drawn only while some of it is over the canvas.
bool overlapsHorizontally(const QRectF& rect, double width)
{
    // Both comparisons are strict: a rectangle that only touches an edge from outside counts as
    // gone. As the test covers both sides, it serves mirrored popups, which leave at the left, as
    // well.
    return rect.right() > 0.0 && rect.left() < width;
}

} // namespace

SceneGeometry::SceneGeometry(QSizeF size, bool mirrored, ShadowCache* shadows)
    : m_size(size)
    , m_mirrored(mirrored)
    , m_shadows(shadows)
{
}

double SceneGeometry::popupX(double width, double shift) const
{
    // A shift of 0 leaves a gap of 3u at the right edge, and 100 moves the popup right by its own
    // width. For a width of 17u, x is 80u at shift 0 and 97u at shift 100, so it takes a shift of
    // about 118 to clear the canvas.
    return m_size.width() - 3.0 * u() - width + shift * width / 100.0;
}

QRectF SceneGeometry::mirroredRect(const QRectF& rect) const
{
    if (!m_mirrored) {
        return rect;
    }
    // The width is subtracted too, since x must stay the left edge: 80u with a width of 17u
    // becomes 3u, the same gap on the other side.
    return {m_size.width() - rect.x() - rect.width(), rect.y(), rect.width(), rect.height()};
}

QPointF SceneGeometry::mirroredPoint(QPointF point) const
{
    return m_mirrored ? QPointF(m_size.width() - point.x(), point.y()) : point;
}

void SceneGeometry::drawDesktop(QPainter& painter) const
{
    const double W = m_size.width();
    const double H = m_size.height();
    const double angle = qDegreesToRadians(10.0);
    const QPointF direction(std::sin(angle), std::cos(angle));
    // The extent of the canvas along the gradient's direction. With this length the first colour
    // falls exactly on the top left corner and the last on the bottom right one, whatever the
    // aspect.
    const double length = std::abs(W * std::sin(angle)) + std::abs(H * std::cos(angle));
    const QPointF centre(W / 2.0, H / 2.0);
    QLinearGradient wallpaper(centre - direction * (length / 2.0), centre + direction * (length / 2.0));
    wallpaper.setColorAt(0.0, rgb(53, 83, 176));
    wallpaper.setColorAt(0.55, rgb(44, 69, 152));
    wallpaper.setColorAt(1.0, rgb(59, 91, 184));
    painter.fillRect(QRectF(0, 0, W, H), wallpaper);

    // A Linux desktop: the top bar and a window; no dock of another system.
    drawMenuBar(painter);
    drawBackgroundWindow(painter);
}

void SceneGeometry::drawMenuBar(QPainter& painter) const
{
    const double W = m_size.width();
    const double barHeight = 6.5 * v();
    painter.fillRect(QRectF(0, 0, W, barHeight), rgb(20, 30, 80, 0.35));
    const double pillHeight = 1.5 * u();
    const double y = (barHeight - pillHeight) / 2.0;
    const QColor pill = rgb(157, 180, 245);
    // The left group runs rightwards with gaps of 1.3u: the first pill covers 2u to 3.6u, the next
    // starts at 4.9u.
    double x = 2.0 * u();
    for (double width : {1.6, 4.0, 6.0, 4.0}) {
        fillRounded(painter, QRectF(x, y, width * u(), pillHeight), 0.75 * u(), pill);
        x += (width + 1.3) * u();
    }
    // Here `right` is the right edge of the next pill, and the group grows leftwards: 93u to 98u
    // first, then the next one ends at 91.7u.
    double right = W - 2.0 * u();
    for (double width : {5.0, 1.6, 1.6}) {
        fillRounded(painter, QRectF(right - width * u(), y, width * u(), pillHeight), 0.75 * u(), pill);
        right -= (width + 1.3) * u();
    }
}

void SceneGeometry::drawBackgroundWindow(QPainter& painter) const
{
    const QRectF b(12.0 * u(), 15.0 * v(), 50.0 * u(), 62.0 * v());
    painter.save();
    QPainterPath outline;
    outline.addRoundedRect(b, 1.4 * u(), 1.4 * u());
    // The title strip below is a plain rectangle; the clip gives it the window's rounded corners.
    // Intersecting keeps any clip the caller has set.
    painter.setClipPath(outline, Qt::IntersectClip);
    painter.fillRect(b, rgb(38, 58, 124));
    painter.fillRect(QRectF(b.x(), b.y(), b.width(), 0.14 * b.height()), rgb(31, 49, 112));

    const double lineHeight = 0.022 * b.height();
    const double lineRadius = std::min(0.011 * b.height(), u());
    struct Line {
        double fx, fy, fw, opacity;
    };
    for (const Line& line : {Line{0.14, 0.24, 0.44, 1.0}, Line{0.14, 0.31, 0.36, 0.8}, Line{0.14, 0.42, 0.30, 0.55},
                             Line{0.52, 0.42, 0.30, 0.55}}) {
        fillRounded(painter,
                    QRectF(b.x() + line.fx * b.width(), b.y() + line.fy * b.height(), line.fw * b.width(), lineHeight),
                    lineRadius, rgb(175, 194, 247, line.opacity));
    }

    const double cardWidth = 0.21 * b.width();
    const double cardHeight = 0.30 * b.height();
    const double d = cardWidth / 2.0;
    int index = 0;
    // Each card is 0.21 of the window wide and they start 0.26 apart, which leaves gaps of 0.05.
    // The index picks the icon: circle, rounded square, then triangle.
    for (double f : {0.14, 0.40, 0.66}) {
        const QRectF card(b.x() + f * b.width(), b.y() + 0.55 * b.height(), cardWidth, cardHeight);
        fillRounded(painter, card, u(), rgb(28, 42, 94));
        const QRectF icon(card.center().x() - d / 2.0, card.center().y() - d / 2.0, d, d);
        QPainterPath shape;
        QColor colour;
        if (index == 0) {
            shape.addEllipse(icon);
            colour = rgb(139, 127, 240);
        } else if (index == 1) {
            shape.addRoundedRect(icon, 0.2 * d, 0.2 * d);
            colour = rgb(124, 200, 245);
        } else {
            shape.moveTo(icon.x() + d / 2.0, icon.y() + 0.05 * d);
            shape.lineTo(icon.x() + d, icon.y() + 0.95 * d);
            shape.lineTo(icon.x(), icon.y() + 0.95 * d);
            shape.closeSubpath();
            colour = rgb(240, 106, 74);
        }
        painter.fillPath(shape, colour);
        ++index;
    }
    painter.restore();
}

QRectF SceneGeometry::secondMiniatureRect(double t) const
{
    // At 0 the popup has the miniature size, 17u x 15.3v; at 1 it has the 42u x 37.8v of the
    // popups in drawFullPopups(). The top stays at 29v and popupX() takes the current width, so at
    // shift 0 the right edge stays at 97u and the popup grows down and inwards.
    const double g = Keys::m2Grow().value(t);
    const double width = (17.0 + 25.0 * g) * u();
    const double height = (15.3 + (37.8 - 15.3) * g) * v();
    return mirroredRect(QRectF(popupX(width, Keys::m2Shift().value(t)), 29.0 * v(), width, height));
}

QPointF SceneGeometry::cursorPoint(double t) const
{
    // The path is a straight line from (52u, 74v) to (88.5u, 36.65v). The end is the centre of the
    // second miniature at its small size and shift 0: 80u + 8.5u and 29v + 7.65v. If that
    // miniature's place or size changes, this point must follow.
    const double c = Keys::cursorMove().value(t);
    return mirroredPoint(
        QPointF(52.0 * u() + (88.5 * u() - 52.0 * u()) * c, 74.0 * v() + (36.65 * v() - 74.0 * v()) * c));
}

QRectF SceneGeometry::hoverBarRect() const
{
    // Stands beside the small second miniature with the same top and height: it ends at 79.1u,
    // 0.9u before the popup's edge at 80u.
    return mirroredRect(QRectF(78.3 * u(), 29.0 * v(), 0.8 * u(), 15.3 * v()));
}

void SceneGeometry::drawMiniatures(QPainter& painter, double t) const
{
    const double W = m_size.width();
    const double miniWidth = 17.0 * u();
    const double miniHeight = 15.3 * v();

    const QRectF first =
        mirroredRect(QRectF(popupX(miniWidth, Keys::m1Shift().value(t)), 11.0 * v(), miniWidth, miniHeight));
    if (overlapsHorizontally(first, W)) {
        drawPopup(painter, first, 0.0);
    }
    const QRectF third = mirroredRect(
        QRectF(popupX(miniWidth, Keys::m3Shift().value(t)), Keys::m3Top().value(t) * v(), miniWidth, miniHeight));
    if (overlapsHorizontally(third, W)) {
        drawPopup(painter, third, 0.0);
    }

    // The bar is painted before the second miniature, which spans 55u to 97u once fully grown and
    // so covers it.
    const double barOpacity = Keys::barOpacity().value(t);
    if (barOpacity > 0.0) {
        painter.save();
        // Multiplying keeps a fade already set on the painter; setting the bar's opacity alone
        // would discard it.
        painter.setOpacity(painter.opacity() * barOpacity);
        const QRectF channel = hoverBarRect();
        QPainterPath channelPath;
        channelPath.addRoundedRect(channel, 0.4 * u(), 0.4 * u());
        painter.setClipPath(channelPath, Qt::IntersectClip);
        painter.fillRect(channel, rgb(255, 255, 255, 0.22));
        // The fill grows from the top down. It is a plain rectangle that gets its round ends from
        // the channel's clip.
        painter.fillRect(QRectF(channel.x(), channel.y(), channel.width(), channel.height() * Keys::barFill().value(t)),
                         rgb(255, 216, 77));
        painter.restore();
    }

    // Painted after the other two, so that it lies over the third where growing makes them
    // overlap. It is the only miniature whose overlays can appear.
    const QRectF second = secondMiniatureRect(t);
    if (overlapsHorizontally(second, W)) {
        drawPopup(painter, second, Keys::overlays().value(t));
    }

    const double cursorOpacity = Keys::cursorOpacity().value(t);
    if (cursorOpacity > 0.0) {
        painter.save();
        painter.setOpacity(painter.opacity() * cursorOpacity);
        drawCursor(painter, cursorPoint(t));
        painter.restore();
    }
}

void SceneGeometry::drawFullPopups(QPainter& painter, double t) const
{
    const double width = 42.0 * u();
    const double height = 37.8 * v();
    const double x = m_size.width() - 3.0 * u() - width;
    struct Slot {
        double y;
        const Track& track;
    };
    // The upper popup ends at 11v + 37.8v = 48.8v, which leaves 3v above the lower one.
    for (const Slot& slot : {Slot{11.0 * v(), Keys::full1()}, Slot{51.8 * v(), Keys::full2()}}) {
        const double a = slot.track.value(t);
        if (a <= 0.0) {
            continue;
        }
        const QRectF rect = mirroredRect(QRectF(x, slot.y, width, height));
        // The popup scales about its upper corner next to the screen edge, so that corner stays in
        // place while the rest grows from 0.94 to full size; at a = 0.5 the factor is 0.97.
        const QPointF corner = m_mirrored ? rect.topLeft() : rect.topRight();
        const double f = 0.94 + 0.06 * a;
        painter.save();
        painter.translate(corner);
        painter.scale(f, f);
        painter.translate(-corner);
        // The popup fades as one picture: drawn whole into a layer of its
        // own, which is then laid over the desktop at the popup's opacity,
        // so that its parts do not show through one another.
        const double shadowRoom = 2.0 * std::max(1.0, std::round(u())) + 0.8 * u() + 1.0;
        const QRectF reach = rect.adjusted(-shadowRoom, -shadowRoom, shadowRoom, shadowRoom);
        const QRect onDevice = painter.combinedTransform().mapRect(reach).toAlignedRect();
        const qreal ratio = painter.device() != nullptr ? painter.device()->devicePixelRatioF() : 1.0;
        if (!onDevice.isEmpty()) {
            // The layer holds real pixels: at a ratio of 2, an area of 120 x 80 needs 240 x 160.
            // Setting the ratio on the image lets the drawing below go on in the same units as the
            // target.
            QImage layer((QSizeF(onDevice.size()) * ratio).toSize(), QImage::Format_ARGB32_Premultiplied);
            layer.setDevicePixelRatio(ratio);
            layer.fill(Qt::transparent);
            {
                // The inner scope ends this painter before the layer is drawn from.
                QPainter inLayer(&layer);
                inLayer.setRenderHints(painter.renderHints());
                inLayer.translate(-onDevice.topLeft());
                // Combining puts the popup's transform first and the move to the layer's origin
                // after it, so the popup lands in the layer just as it would on the target.
                inLayer.setTransform(painter.combinedTransform(), true);
                drawPopup(inLayer, rect, 1.0);
            }
            // The layer already contains the scaling and position; without the reset they would be
            // applied twice.
            painter.resetTransform();
            painter.setOpacity(painter.opacity() * a);
            painter.drawImage(onDevice.topLeft(), layer);
        }
        painter.restore();
    }
}

void SceneGeometry::drawPopup(QPainter& painter, const QRectF& rect, double overlayOpacity) const
{
    const double radius = 1.2 * u();

    // The drop shadow: black at 0.4, blurred by u, 0.8u lower.
    const int blur = std::max(1, static_cast<int>(std::lround(u())));
    // Whole pixels make sizes repeat, so the cache can find them again; a width of 40.3 asks for
    // the same shadow as 41.
    const QSize shapeSize(std::max(1, static_cast<int>(std::ceil(rect.width()))),
                          std::max(1, static_cast<int>(std::ceil(rect.height()))));
    const QColor shadowColour = rgb(0, 0, 0, 0.4);
    const int cornerRadius = static_cast<int>(std::lround(radius));
    QImage own;
    const QImage* shadow = nullptr;
    if (m_shadows != nullptr) {
        shadow = &m_shadows->shadow(shapeSize, cornerRadius, blur, shadowColour);
    } else {
        ShadowCache once;
        // The image is copied out because `once` and the entry it returns a reference to are gone
        // at the end of this block.
        own = once.shadow(shapeSize, cornerRadius, blur, shadowColour);
        shadow = &own;
    }
    const double margin = 2.0 * blur;
    // The image is larger than the popup by the margin on every side, so it starts that much
    // further up and left, then drops by 0.8u.
    painter.drawImage(QPointF(rect.x() - margin, rect.y() + 0.8 * u() - margin), *shadow);

    QPainterPath outline;
    outline.addRoundedRect(rect, radius, radius);
    painter.fillPath(outline, rgb(52, 59, 71));

    painter.save();
    painter.setPen(QPen(rgb(255, 255, 255, 0.12), 1.0));
    painter.setBrush(Qt::NoBrush);
    // Moved out by half the pen's width, the one-pixel line lies just outside the popup and
    // doesn't cover its picture.
    painter.drawRoundedRect(rect.adjusted(-0.5, -0.5, 0.5, 0.5), radius + 0.5, radius + 0.5);
    painter.restore();

    painter.save();
    painter.setClipPath(outline, Qt::IntersectClip);
    const double X = rect.x();
    const double Y = rect.y();
    const double RW = rect.width();
    const double RH = rect.height();
    // The two bands have square corners and rely on the clip to round them. They meet at 0.56 of
    // the height, which is also where the house stands: 0.26 + 0.30.
    painter.fillRect(QRectF(X, Y, RW, 0.56 * RH), rgb(86, 101, 122));
    painter.fillRect(QRectF(X, Y + 0.56 * RH, RW, 0.44 * RH), rgb(52, 59, 71));
    const double x0 = X + 0.15 * RW;
    const double hh = 0.30 * RH;
    const double yt = Y + 0.26 * RH;
    QPainterPath house;
    house.moveTo(x0, yt + 0.4 * hh);
    house.lineTo(x0 + 0.18 * RW, yt);
    house.lineTo(x0 + 0.36 * RW, yt + 0.4 * hh);
    house.lineTo(x0 + 0.36 * RW, yt + hh);
    house.lineTo(x0, yt + hh);
    house.closeSubpath();
    painter.fillPath(house, rgb(31, 36, 45));
    // With a top radius of 0.5 the two upper corners meet in the middle and form a half ellipse.
    painter.fillPath(ellipticRoundedRect(QRectF(X + 0.69 * RW, Y + 0.23 * RH, 0.15 * RW, 0.34 * RH), 0.5, 0.1),
                     rgb(31, 36, 45));
    painter.restore();

    if (overlayOpacity > 0.0) {
        painter.save();
        painter.setOpacity(painter.opacity() * overlayOpacity);
        drawOverlays(painter, rect);
        painter.restore();
    }
}

void SceneGeometry::drawOverlays(QPainter& painter, const QRectF& rect) const
{
    const double X = rect.x();
    const double Y = rect.y();
    const double RW = rect.width();
    const double RH = rect.height();
    const QColor shade = rgb(0, 0, 0, 0.6);

    const QRectF chip(X + 0.5 * RW - 0.17 * RW, Y + 0.07 * RH, 0.34 * RW, 0.09 * RH);
    fillRounded(painter, chip, std::min(0.045 * RH, 2.0 * u()), shade);
    QPainterPath dot;
    dot.addEllipse(QRectF(chip.x() + 0.09 * chip.width(), chip.y() + 0.34 * chip.height(), u(), u()));
    painter.fillPath(dot, rgb(52, 199, 89));

    // Sized in u rather than by the popup, so the buttons don't grow with it. They are laid from
    // the right, 3.6u apart, which leaves gaps of 1u.
    const double button = 2.6 * u();
    double left = X + RW - 0.04 * RW - button;
    for (int i = 0; i < 3; ++i) {
        QPainterPath circle;
        circle.addEllipse(QRectF(left, Y + 0.06 * RH, button, button));
        painter.fillPath(circle, shade);
        left -= 3.6 * u();
    }

    const double control = 3.4 * u();
    const double top = Y + RH - 0.07 * RH - control;
    // Half the row's width: 3.4 + 1 + 3.4 + 1 + 8 = 16.8u. A change to the widths or gaps below
    // needs a new offset here to stay centred.
    double x = X + RW / 2.0 - 8.4 * u();
    for (double width : {3.4, 3.4, 8.0}) {
        fillRounded(painter, QRectF(x, top, width * u(), control), 1.7 * u(), shade);
        x += (width + 1.0) * u();
    }
}

void SceneGeometry::drawCursor(QPainter& painter, QPointF point) const
{
    const double boxWidth = 2.6 * u();
    const double boxHeight = 3.6 * u();
    // Fits the 22 x 30 grid of the arrow into the box without distorting it. The width decides,
    // 2.6u / 22 being slightly less than 3.6u / 30, and the spare height is split evenly.
    const double s = std::min(boxHeight / 30.0, boxWidth / 22.0);
    const QPointF origin = point + QPointF((boxWidth - 22.0 * s) / 2.0, (boxHeight - 30.0 * s) / 2.0);
    static constexpr std::array<QPointF, 7> grid{QPointF(2, 2),      QPointF(2, 24),      QPointF(8, 18.5),
                                                 QPointF(12, 27),    QPointF(15.5, 25.5), QPointF(11.6, 17.2),
                                                 QPointF(19.5, 17.2)};
    QPainterPath arrow;
    arrow.moveTo(origin + grid[0] * s);
    for (std::size_t i = 1; i < grid.size(); ++i) {
        arrow.lineTo(origin + grid[i] * s);
    }
    arrow.closeSubpath();
    painter.save();
    painter.fillPath(arrow, rgb(17, 17, 17));
    QPen pen(Qt::white, 1.8 * s, Qt::SolidLine, Qt::FlatCap, Qt::RoundJoin);
    pen.setMiterLimit(10);
    painter.strokePath(arrow, pen);
    painter.restore();
}

QPainterPath SceneGeometry::ellipticRoundedRect(const QRectF& r, double a, double b)
{
    // The usual factor with which a cubic curve approximates a quarter ellipse. The path runs
    // clockwise from the top edge. Neither radius may exceed 0.5, nor their sum 1, or the edges
    // would run backwards.
    constexpr double k = 0.5523;
    const double x = r.x();
    const double y = r.y();
    const double w = r.width();
    const double h = r.height();
    QPainterPath path;
    path.moveTo(x + a * w, y);
    path.lineTo(x + w - a * w, y);
    path.cubicTo(x + w - a * w + k * a * w, y, x + w, y + a * h - k * a * h, x + w, y + a * h);
    path.lineTo(x + w, y + h - b * h);
    path.cubicTo(x + w, y + h - b * h + k * b * h, x + w - b * w + k * b * w, y + h, x + w - b * w, y + h);
    path.lineTo(x + b * w, y + h);
    path.cubicTo(x + b * w - k * b * w, y + h, x, y + h - b * h + k * b * h, x, y + h - b * h);
    path.lineTo(x, y + a * h);
    path.cubicTo(x, y + a * h - k * a * h, x + a * w - k * a * w, y, x + a * w, y);
    path.closeSubpath();
    return path;
}

} // namespace LayoutPreview
