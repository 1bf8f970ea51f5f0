#include "Views/Popup/SpinnerView.h"

#include <QPainter>

SpinnerView::SpinnerView(QWidget* parent)
    : QWidget(parent)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFixedSize(16, 16);
    m_timer.setInterval(50);
    connect(&m_timer, &QTimer::timeout, this, [this] {
        m_angle = (m_angle + 30) % 360;
        update();
    });
    QWidget::hide();
}

void SpinnerView::start()
{
    m_spinning = true;
    follow();
}

void SpinnerView::stop()
{
    m_spinning = false;
    QWidget::hide();
    follow();
}

void SpinnerView::follow()
{
    if (m_spinning && isVisible()) {
        if (!m_timer.isActive())
            m_timer.start();
    } else {
        m_timer.stop();
    }
}

void SpinnerView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    follow();
}

// Also when the window is only minimised, which leaves it "visible".
void SpinnerView::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    m_timer.stop();
}

void SpinnerView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor(255, 255, 255, 200), 2, Qt::SolidLine, Qt::RoundCap));
    painter.drawArc(QRectF(rect()).adjusted(2, 2, -2, -2), -m_angle * 16, 270 * 16);
}
