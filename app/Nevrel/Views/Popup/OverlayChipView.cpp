#include "Views/Popup/OverlayChipView.h"

#include "Views/Popup/PopupColors.h"

#include "Views/Common/Tokens.h"

#include <QFontMetrics>
#include <QPainter>

#include <cmath>

namespace {

constexpr int horizontalInset = 9;
constexpr int verticalInset = 4;

QFont chipFont(QFont font)
{
    font.setPixelSize(11);
    font.setWeight(QFont::DemiBold);
    // Digits of equal width keep the chip from twitching every second.
    font.setStyleHint(QFont::SansSerif);
    return font;
}

} // namespace

OverlayChipView::OverlayChipView(TextFunction text, Clock clock, QWidget* parent)
    : QWidget(parent)
    , m_textFunction(std::move(text))
    , m_clock(std::move(clock))
{
    if (!m_clock)
        m_clock = &Date::now;
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFont(chipFont(font()));
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    m_timer.setSingleShot(true);
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, &OverlayChipView::tick);
    refresh();
}

int OverlayChipView::msToNextSecond(Date now)
{
    const double seconds = now.secondsSinceReference();
    const double next = std::floor(seconds) + 1.0;
    return std::max(1, int(std::ceil((next - seconds) * 1000.0)));
}

void OverlayChipView::refresh()
{
    m_text = m_textFunction ? m_textFunction(m_clock()) : QString();
    setAccessibleName(m_text);
    updateGeometry();
    update();
}

void OverlayChipView::tick()
{
    refresh();
    m_timer.start(msToNextSecond(m_clock()));
}

void OverlayChipView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    refresh();
    m_timer.start(msToNextSecond(m_clock()));
}

void OverlayChipView::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    m_timer.stop();
}

QSize OverlayChipView::sizeHint() const
{
    const QFontMetrics metrics(font());
    return {metrics.horizontalAdvance(m_text) + 2 * horizontalInset, metrics.height() + 2 * verticalInset};
}

QSize OverlayChipView::minimumSizeHint() const
{
    const QFontMetrics metrics(font());
    return {2 * horizontalInset, metrics.height() + 2 * verticalInset};
}

void OverlayChipView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(PopupColors::light(Tokens::overlay));
    const qreal radius = height() / 2.0;
    painter.drawRoundedRect(QRectF(rect()), radius, radius);
    painter.setPen(Qt::white);
    const QRect textArea = rect().adjusted(horizontalInset, 0, -horizontalInset, 0);
    const QString shown = QFontMetrics(font()).elidedText(m_text, Qt::ElideRight, textArea.width());
    painter.drawText(textArea, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine, shown);
}
