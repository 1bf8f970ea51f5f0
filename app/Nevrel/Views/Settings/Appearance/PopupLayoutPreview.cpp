#include "Views/Settings/Appearance/PopupLayoutPreview.h"

#include "Views/Settings/Appearance/PopupLayoutScene.h"

#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace {

constexpr int frameInterval = 16;
constexpr double cornerRadius = 8.0;

} // namespace

PopupLayoutPreview::PopupLayoutPreview(PopupLayoutMode mode, bool mirrored, QDateTime start,
                                       std::optional<double> fixedProgress, QWidget* parent)
    : QWidget(parent)
    , m_mode(mode)
    , m_mirrored(mirrored)
    , m_start(std::move(start))
    , m_fixedProgress(fixedProgress)
    , m_clock([] { return QDateTime::currentDateTimeUtc(); })
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    m_timer.setTimerType(Qt::PreciseTimer);
    m_timer.setInterval(frameInterval);
    connect(&m_timer, &QTimer::timeout, this, &PopupLayoutPreview::tick);
    // A picture only; the card around it speaks for it.
    setAccessibleName(QString());
    setFocusPolicy(Qt::NoFocus);
}

void PopupLayoutPreview::setMirrored(bool mirrored)
{
    if (m_mirrored != mirrored) {
        m_mirrored = mirrored;
        update();
    }
}

void PopupLayoutPreview::setReduceMotion(bool on)
{
    m_reduceMotion = on;
    updateTimer();
    update();
}

void PopupLayoutPreview::setClock(Clock clock)
{
    m_clock = std::move(clock);
    update();
}

double PopupLayoutPreview::currentProgress() const
{
    const double elapsed = static_cast<double>(m_start.msecsTo(m_clock())) / 1000.0;
    return PopupLayoutScene::progressAt(m_mode, elapsed, m_fixedProgress, m_reduceMotion);
}

QRectF PopupLayoutPreview::sceneRect() const
{
    const QSizeF size = PopupLayoutScene::fittedSize(QSizeF(rect().size()));
    return {(width() - size.width()) / 2.0, (height() - size.height()) / 2.0, size.width(), size.height()};
}

int PopupLayoutPreview::heightForWidth(int width) const
{
    return static_cast<int>(std::lround(width / 1.6));
}

void PopupLayoutPreview::paintEvent(QPaintEvent*)
{
    const QRectF area = sceneRect();
    if (area.isEmpty()) {
        return;
    }
    const qreal ratio = devicePixelRatioF();
    const QSize pixels = (area.size() * ratio).toSize();
    if (m_desktop.size() != pixels || m_desktop.devicePixelRatio() != ratio) {
        m_desktop = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
        m_desktop.setDevicePixelRatio(ratio);
        m_desktop.fill(Qt::transparent);
        QPainter desktop(&m_desktop);
        desktop.setRenderHint(QPainter::Antialiasing);
        // The picture's rounded corners are cut into the desktop once; the
        // popups never come near a corner, so a plain clip to the picture
        // keeps them inside at a fraction of a rounded clip's cost.
        QPainterPath corners;
        corners.addRoundedRect(QRectF(QPointF(0, 0), area.size()), cornerRadius, cornerRadius);
        desktop.setClipPath(corners);
        PopupLayoutScene::paintDesktop(desktop, area.size());
    }
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setClipRect(area);
    painter.translate(area.topLeft());
    painter.drawImage(QPointF(0, 0), m_desktop);
    const PopupLayoutScene scene{m_mode, currentProgress(), m_mirrored};
    m_painted = scene.frameKey();
    scene.paintPopups(painter, area.size(), &m_shadows);
}

void PopupLayoutPreview::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    updateTimer();
}

void PopupLayoutPreview::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    m_timer.stop();
}

void PopupLayoutPreview::tick()
{
    const PopupLayoutScene scene{m_mode, currentProgress(), m_mirrored};
    if (!m_painted || scene.frameKey() != *m_painted) {
        update();
    }
}

void PopupLayoutPreview::updateTimer()
{
    if (isVisible() && !m_fixedProgress && !m_reduceMotion) {
        m_timer.start();
    } else {
        m_timer.stop();
    }
}
