#include "Views/Popup/EdgeIndicatorPanel.h"

#include "Platform/ScreenGeometry.h"
#include "Views/Popup/PopupMiniatureWindow.h"

#include "AppCore/MiniatureTiming.h"

#include <QPainter>

#include <algorithm>

namespace {

constexpr double outset = 12.0;
const QColor hoverColor(0x5B, 0x4F, 0xE0);
const QColor restColor(255, 255, 255, 220);
const QColor warningColor(0xFF, 0x9F, 0x0A);

}  // namespace

EdgeIndicatorPanel::EdgeIndicatorPanel(PopupAnchor::Horizontal side)
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                           Qt::WindowDoesNotAcceptFocus | Qt::WindowTransparentForInput),
      m_side(side)
{
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    m_repaint.setInterval(16);
    connect(&m_repaint, &QTimer::timeout, this, [this] {
        update();
        if (hoverFill() >= 1.0)
            m_repaint.stop();
    });
}

std::shared_ptr<MiniatureIndicator> EdgeIndicatorPanel::make(PopupAnchor::Horizontal side)
{
    return std::shared_ptr<MiniatureIndicator>(new EdgeIndicatorPanel(side), [](MiniatureIndicator* indicator) {
        static_cast<EdgeIndicatorPanel*>(indicator)->deleteLater();
    });
}

void EdgeIndicatorPanel::setSide(PopupAnchor::Horizontal side)
{
    m_side = side;
}

void EdgeIndicatorPanel::layoutLayers()
{
    update();
}

void EdgeIndicatorPanel::startHoverBar()
{
    m_hoverRunning = true;
    m_hoverStarted.start();
    m_repaint.start();
    update();
}

void EdgeIndicatorPanel::stopHoverBar(bool)
{
    m_hoverRunning = false;
    m_repaint.stop();
    update();
}

double EdgeIndicatorPanel::hoverFill() const
{
    if (!m_hoverRunning)
        return 0.0;
    return std::clamp(double(m_hoverStarted.elapsed()) / 1000.0 / MiniatureTiming::hover, 0.0, 1.0);
}

void EdgeIndicatorPanel::showRest(const MiniatureRestIndicator& state)
{
    if (state == m_rest)
        return;
    m_rest = state;
    update();
}

Rect EdgeIndicatorPanel::frame() const
{
    return ScreenGeometry::fromQt(QRectF(geometry()), PopupMiniatureWindow::mainScreen());
}

void EdgeIndicatorPanel::setFrame(const Rect& frame)
{
    setGeometry(ScreenGeometry::toQtFrame(frame, PopupMiniatureWindow::mainScreen()));
}

void EdgeIndicatorPanel::orderFront()
{
    show();
    raise();
}

void EdgeIndicatorPanel::close()
{
    m_repaint.stop();
    hide();
}

void EdgeIndicatorPanel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    const QRectF card = QRectF(rect()).adjusted(outset, outset, -outset, -outset);
    if (const double fill = hoverFill(); fill > 0.0) {
        const bool leading = m_side == PopupAnchor::Horizontal::leading;
        const double x = leading ? card.right() + 4.0 : card.left() - 7.0;
        const double height = card.height() * fill;
        painter.setBrush(hoverColor);
        painter.drawRoundedRect(QRectF(x, card.bottom() - height, 3.0, height), 1.5, 1.5);
    }
    if (m_rest.lineVisible) {
        painter.setBrush(m_rest.lineWarning ? warningColor : restColor);
        const double width = card.width() * std::clamp(m_rest.lineFraction, 0.0, 1.0);
        painter.drawRoundedRect(QRectF(card.left(), card.bottom() + 4.0, width, 2.0), 1.0, 1.0);
    }
}
