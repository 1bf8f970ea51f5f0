#include "Views/Popup/PopupIndicatorPanel.h"

#include "Platform/ScreenGeometry.h"
#include "Services/Popup/IndicatorGeometry.h"
#include "Views/Popup/PopupMiniatureWindow.h"

#include "AppCore/MiniatureTiming.h"

#include <QPainter>
#include <QPainterPath>
#include <QRegion>
#include <QVariantAnimation>

namespace {

// A y-up rectangle of a space `height` high as a widget rectangle.
QRectF flipped(const Rect& rect, double height)
{
    return QRectF(rect.minX(), height - rect.maxY(), rect.width(), rect.height());
}

} // namespace

PopupIndicatorPanel::PopupIndicatorPanel(PopupAnchor::Horizontal side)
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus |
                           Qt::WindowTransparentForInput | Qt::X11BypassWindowManagerHint)
    , m_side(side)
    , m_trackAnimation(new QVariantAnimation(this))
    , m_fillAnimation(new QVariantAnimation(this))
{
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
    // A window of its own beside the miniature: a screen reader names it by
    // what it shows.
    setAccessibleName(QStringLiteral("Restzeit der Miniatur"));
    m_trackAnimation->setEasingCurve(QEasingCurve::Linear);
    connect(m_trackAnimation, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        m_trackOpacity = value.toDouble();
        refresh();
    });
    m_fillAnimation->setEasingCurve(QEasingCurve::Linear);
    m_fillAnimation->setDuration(int(MiniatureTiming::hover * 1000));
    m_fillAnimation->setStartValue(0.0);
    m_fillAnimation->setEndValue(1.0);
    connect(m_fillAnimation, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        m_fill = value.toDouble();
        update();
    });
}

PopupIndicatorPanel::~PopupIndicatorPanel() = default;

std::shared_ptr<MiniatureIndicator> PopupIndicatorPanel::make(PopupAnchor::Horizontal side)
{
    return std::shared_ptr<MiniatureIndicator>(new PopupIndicatorPanel(side), [](MiniatureIndicator* indicator) {
        static_cast<PopupIndicatorPanel*>(indicator)->deleteLater();
    });
}

void PopupIndicatorPanel::setSide(PopupAnchor::Horizontal side)
{
    m_side = side;
}

void PopupIndicatorPanel::layoutLayers()
{
    // The parts follow the side and size at once, without animation.
    refresh();
}

void PopupIndicatorPanel::refresh()
{
    QRegion shape;
    if (m_trackOpacity > 0)
        shape += trackRect().toAlignedRect();
    if (m_rest.lineVisible && lineRect().width() > 0)
        shape += lineRect().toAlignedRect();
    if (shape.isEmpty()) {
        hide();
        return;
    }
    setMask(shape);
    if (m_ordered && !isVisible())
        show();
    update();
}

void PopupIndicatorPanel::fadeTrack(double to, double seconds)
{
    m_trackAnimation->stop();
    if (seconds <= 0) {
        m_trackOpacity = to;
        refresh();
        return;
    }
    m_trackAnimation->setDuration(int(seconds * 1000));
    m_trackAnimation->setStartValue(m_trackOpacity);
    m_trackAnimation->setEndValue(to);
    m_trackAnimation->start();
}

void PopupIndicatorPanel::startHoverBar()
{
    m_hoverActive = true;
    fadeTrack(1.0, trackFade);
    // The yellow runs down the track in the time the presenter waits
    // before it expands the miniature.
    m_fillAnimation->stop();
    m_fill = 0;
    m_fillAnimation->start();
    refresh();
}

void PopupIndicatorPanel::stopHoverBar(bool animated)
{
    m_hoverActive = false;
    fadeTrack(0.0, animated ? trackFade : 0.0);
    m_fillAnimation->stop();
    m_fill = 0;
    refresh();
}

void PopupIndicatorPanel::showRest(const MiniatureRestIndicator& state)
{
    if (state == m_rest)
        return;
    m_rest = state;
    refresh();
}

QRectF PopupIndicatorPanel::trackRect() const
{
    const Size bounds{double(width()), double(height())};
    return flipped(IndicatorGeometry::track(bounds, m_side), bounds.height);
}

QRectF PopupIndicatorPanel::fillRect() const
{
    const Size bounds{double(width()), double(height())};
    const Rect track = IndicatorGeometry::track(bounds, m_side);
    const Rect fill = IndicatorGeometry::fill(track, m_hoverActive ? m_fill : 0.0);
    return flipped(Rect(track.minX() + fill.minX(), track.minY() + fill.minY(), fill.width(), fill.height()),
                   bounds.height);
}

QRectF PopupIndicatorPanel::lineRect() const
{
    const Size bounds{double(width()), double(height())};
    return flipped(IndicatorGeometry::line(bounds, m_side, m_rest.lineFraction), bounds.height);
}

Rect PopupIndicatorPanel::frame() const
{
    return ScreenGeometry::fromQt(QRectF(geometry()), PopupMiniatureWindow::mainScreen());
}

void PopupIndicatorPanel::setFrame(const Rect& frame)
{
    setGeometry(ScreenGeometry::toQtFrame(frame, PopupMiniatureWindow::mainScreen()));
    refresh();
}

void PopupIndicatorPanel::orderFront()
{
    m_ordered = true;
    refresh();
    if (isVisible())
        raise();
}

void PopupIndicatorPanel::close()
{
    m_ordered = false;
    m_trackAnimation->stop();
    m_fillAnimation->stop();
    hide();
}

void PopupIndicatorPanel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    if (m_trackOpacity > 0) {
        const QRectF track = trackRect();
        QPainterPath shape;
        shape.addRoundedRect(track, 2, 2);
        painter.save();
        painter.setOpacity(m_trackOpacity);
        painter.setClipPath(shape);
        painter.fillPath(shape, trackColor);
        const QRectF fill = fillRect();
        if (!fill.isEmpty())
            painter.fillRect(fill, yellow);
        painter.restore();
    }
    if (m_rest.lineVisible) {
        const QRectF line = lineRect();
        if (line.width() > 0) {
            painter.setBrush(m_rest.lineWarning ? yellow : lineColor);
            painter.drawRoundedRect(line, 1.5, 1.5);
        }
    }
}
