/*
 * Renders SVG drawings from the Qt resources into pixmaps of a single colour. The drawing is
 * rendered at device resolution first, and its colours are then replaced by the tint. An unknown
 * name, an empty size or an unreadable drawing gives a null pixmap, and from that a null icon.
 */
#include "Views/Common/IconSet.h"

#include <QFile>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>

#include <cmath>

namespace IconSet {

namespace {

QString pathOf(const QString& name)
{
    return QStringLiteral(":/icons/") + name + QStringLiteral(".svg");
}

} // namespace

bool has(const QString& name)
{
    return !name.isEmpty() && QFile::exists(pathOf(name));
}

QPixmap pixmap(const QString& name, QSize size, const QColor& tint, qreal devicePixelRatio)
{
    if (!has(name) || size.isEmpty()) {
        return {};
    }
    // A ratio that is zero, negative, infinite or NaN counts as 1.
    const qreal ratio = devicePixelRatio > 0 && std::isfinite(devicePixelRatio) ? devicePixelRatio : 1.0;
    QSvgRenderer renderer(pathOf(name));
    if (!renderer.isValid()) {
        return {};
    }
    QImage image(size * ratio, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        // Keep the drawing's own aspect inside the requested box.
        QSizeF drawn = renderer.defaultSize().isEmpty() ? QSizeF(image.size()) : QSizeF(renderer.defaultSize());
        // A 24 x 12 drawing in a 36 x 36 image becomes 36 x 18, with 9 pixels free above and
        // below.
        drawn.scale(QSizeF(image.size()), Qt::KeepAspectRatio);
        const QRectF target((image.width() - drawn.width()) / 2.0, (image.height() - drawn.height()) / 2.0,
                            drawn.width(), drawn.height());
        renderer.render(&painter, target);
        // SourceIn keeps the alpha drawn so far and takes the colour from the fill, so edges stay
        // smooth.
        painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
        painter.fillRect(image.rect(), tint);
    }
    QPixmap result = QPixmap::fromImage(image);
    result.setDevicePixelRatio(ratio);
    return result;
}

QIcon icon(const QString& name, QSize size, const QColor& tint, qreal devicePixelRatio)
{
    const QPixmap drawn = pixmap(name, size, tint, devicePixelRatio);
    return drawn.isNull() ? QIcon() : QIcon(drawn);
}

} // namespace IconSet
