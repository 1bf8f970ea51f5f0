#include "Views/Popup/StillPictureView.h"

#include <QByteArray>
#include <QPainter>

StillPictureView::StillPictureView(QWidget* parent)
    : QWidget(parent)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void StillPictureView::setImage(const QImage& image)
{
    m_image = image;
    update();
}

QImage StillPictureView::decodeDataURI(const QString& uri)
{
    const qsizetype comma = uri.indexOf(QLatin1Char(','));
    if (comma <= 0 || comma == uri.size() - 1)
        return {};
    const QByteArray payload = uri.mid(comma + 1).toLatin1();
    const auto decoded = QByteArray::fromBase64Encoding(payload, QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || decoded.decoded.isEmpty())
        return {};
    return QImage::fromData(decoded.decoded);
}

void StillPictureView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), Qt::black);
    if (m_image.isNull())
        return;
    QSizeF drawn = QSizeF(m_image.size());
    drawn.scale(QSizeF(size()), Qt::KeepAspectRatio);
    const QRectF target((width() - drawn.width()) / 2.0, (height() - drawn.height()) / 2.0, drawn.width(),
                        drawn.height());
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(target, m_image);
}
