#include "Views/Popup/PopupNoticeView.h"

#include "Views/Popup/PopupColors.h"

#include "AppCore/Tokens.h"

#include <QFontMetrics>
#include <QPainter>
#include <QTextDocument>

PopupNoticeView::PopupNoticeView(QWidget* parent) : QWidget(parent)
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
    setAccessibleName(text);
    m_hideTimer.stop();
    if (!persistent)
        m_hideTimer.start();
    updateGeometry();
    QWidget::show();
    raise();
    update();
}

void PopupNoticeView::hide()
{
    m_hideTimer.stop();
    QWidget::hide();
}

QSize PopupNoticeView::sizeHint() const
{
    const QFontMetrics metrics(font());
    return {metrics.horizontalAdvance(m_text) + 18, metrics.height() + 8};
}

void PopupNoticeView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(PopupColors::light(Tokens::overlay));
    painter.drawRoundedRect(QRectF(rect()), height() / 2.0, height() / 2.0);
    painter.setPen(Qt::white);
    const QRect area = rect().adjusted(9, 0, -9, 0);
    painter.drawText(area, Qt::AlignCenter | Qt::TextSingleLine,
                     QFontMetrics(font()).elidedText(m_text, Qt::ElideRight, area.width()));
}
