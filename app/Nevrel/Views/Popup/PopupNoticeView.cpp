#include "Views/Popup/PopupNoticeView.h"

#include "Views/Popup/PopupColors.h"

#include "Views/Common/Tokens.h"

#include <QAccessible>
#include <QFontMetricsF>
#include <QPainter>
#include <QTextDocument>

#include <algorithm>
#include <cmath>

PopupNoticeView::PopupNoticeView(QWidget* parent)
    : QWidget(parent)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    QFont font = this->font();
    font.setPixelSize(11);
    font.setWeight(QFont::DemiBold);
    setFont(font);
    m_hideTimer.setSingleShot(true);
    m_hideTimer.setInterval(hideAfterMs);
    connect(&m_hideTimer, &QTimer::timeout, this, [this] { QWidget::hide(); });
    QWidget::hide();
}

void PopupNoticeView::show(const QString& text, bool persistent)
{
    m_text = text;
    // The text can carry outside words (a console's codec name): never markup.
    setToolTip(Qt::convertFromPlainText(text, Qt::WhiteSpaceNormal));
    m_hideTimer.stop();
    if (!persistent)
        m_hideTimer.start();
    updateGeometry();
    QWidget::show();
    raise();
    update();
    // Screen readers say the notice as it appears. A reader cuts an alert
    // short for the next one, so a notice of the same popup that appeared
    // just before is said again with this one.
    QString spoken = text;
    if (QWidget* host = parentWidget()) {
        for (const PopupNoticeView* other : host->findChildren<PopupNoticeView*>(Qt::FindDirectChildrenOnly)) {
            if (other != this && other->isVisible() && other->m_announced.isValid() &&
                other->m_announced.elapsed() < sayTogetherMs)
                spoken = other->m_text + QStringLiteral(" – ") + spoken;
        }
    }
    setAccessibleName(spoken);
    m_announced.start();
    QAccessibleEvent announcement(this, QAccessible::Alert);
    QAccessible::updateAccessibility(&announcement);
}

void PopupNoticeView::hide()
{
    m_hideTimer.stop();
    QWidget::hide();
}

QSize PopupNoticeView::sizeHint() const
{
    return sizeFor(QWIDGETSIZE_MAX);
}

QSize PopupNoticeView::sizeFor(int maxWidth) const
{
    // Measured with fractions and rounded up, so the painted text never
    // needs a hair more than it got.
    const QFontMetricsF metrics(font());
    const qreal inner = std::max<qreal>(1, qreal(maxWidth) - 2 * paddingX);
    const QRectF text = metrics.boundingRect(QRectF(0, 0, inner, 1e6), Qt::AlignCenter | Qt::TextWordWrap, m_text);
    const int width = int(std::ceil(text.width())) + 2 * paddingX + 1;
    const int height = int(std::ceil(std::max(text.height(), metrics.height()))) + 2 * paddingY;
    return {std::min(width, maxWidth), height};
}

void PopupNoticeView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(PopupColors::light(Tokens::overlay));
    // One line is a capsule; more lines keep its rounded ends.
    const qreal radius = std::min(height() / 2.0, (QFontMetricsF(font()).height() + 2 * paddingY) / 2.0);
    painter.drawRoundedRect(QRectF(rect()), radius, radius);
    painter.setPen(Qt::white);
    painter.drawText(rect().adjusted(paddingX, 0, -paddingX, 0), Qt::AlignCenter | Qt::TextWordWrap, m_text);
}
