#include "Views/Popup/MuteMenuRow.h"

#include "Views/Popup/PaddedLabel.h"
#include "Views/Popup/PopupColors.h"

#include "Views/Common/Tokens.h"

#include <QEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

MuteMenuRow::MuteMenuRow(const QString& title, QWidget* parent)
    : QWidget(parent)
    , m_content(new PaddedLabel(title, 12, QFont::Normal, Tokens::fg, 5, 8, this))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_content);
    m_content->setAttribute(Qt::WA_TransparentForMouseEvents);
    setAccessibleName(title);
    setCursor(Qt::ArrowCursor);
}

QString MuteMenuRow::title() const
{
    return m_content->text();
}

void MuteMenuRow::setHovering(bool hovering)
{
    m_hovering = hovering;
    m_content->setOverrideColor(hovering ? QColor(Qt::white) : QColor());
    update();
}

void MuteMenuRow::paintEvent(QPaintEvent*)
{
    if (!m_hovering)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(PopupColors::resolve(Tokens::accent, this));
    painter.drawRoundedRect(QRectF(rect()), 5, 5);
}

void MuteMenuRow::enterEvent(QEnterEvent* event)
{
    QWidget::enterEvent(event);
    setHovering(true);
}

void MuteMenuRow::leaveEvent(QEvent* event)
{
    QWidget::leaveEvent(event);
    setHovering(false);
}

void MuteMenuRow::mousePressEvent(QMouseEvent* event)
{
    event->accept();
}

void MuteMenuRow::mouseReleaseEvent(QMouseEvent* event)
{
    event->accept();
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && onClick)
        onClick();
}

void MuteMenuRow::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        update();
}
