#include "Views/Popup/OverlayChipView.h"

#include "Views/Popup/PopupColors.h"

#include "Views/Common/Tokens.h"

#include <QFontMetrics>
#include <QFontMetricsF>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace {

constexpr int horizontalInset = 9;
constexpr int verticalInset = 4;

QFont chipFont(QFont font)
{
    font.setPixelSize(11);
    font.setWeight(QFont::DemiBold);
    font.setStyleHint(QFont::SansSerif);
    return font;
}

// Digits of equal width (tabular figures) keep the chip from twitching as
// its time counts: each digit gets the room of the widest one, whatever
// the font's own digits are.
qreal digitCell(const QFontMetricsF& metrics)
{
    qreal widest = 0;
    for (char16_t digit = u'0'; digit <= u'9'; ++digit)
        widest = std::max(widest, metrics.horizontalAdvance(QChar(digit)));
    return widest;
}

// The text in runs: digits one by one, everything else as it comes.
template <typename Visit>
void forEachRun(const QString& text, Visit visit)
{
    qsizetype start = 0;
    for (qsizetype at = 0; at < text.size(); ++at) {
        if (!text.at(at).isDigit())
            continue;
        if (at > start)
            visit(text.mid(start, at - start), false);
        visit(text.mid(at, 1), true);
        start = at + 1;
    }
    if (start < text.size())
        visit(text.mid(start), false);
}

qreal tabularWidth(const QFontMetricsF& metrics, const QString& text)
{
    const qreal cell = digitCell(metrics);
    qreal width = 0;
    forEachRun(text, [&](const QString& run, bool digit) { width += digit ? cell : metrics.horizontalAdvance(run); });
    return width;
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

void OverlayChipView::setStale(bool stale)
{
    if (stale == m_stale)
        return;
    m_stale = stale;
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
    const int text = int(std::ceil(tabularWidth(QFontMetricsF(font()), m_text)));
    return {text + 2 * horizontalInset, metrics.height() + 2 * verticalInset};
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
    painter.setPen(m_stale ? PopupColors::light(Tokens::naFg) : QColor(Qt::white));
    const QRect textArea = rect().adjusted(horizontalInset, 0, -horizontalInset, 0);
    const QFontMetricsF metrics(font());
    if (tabularWidth(metrics, m_text) > textArea.width()) {
        // Too narrow for the whole text: cut short at its end.
        const QString shown = QFontMetrics(font()).elidedText(m_text, Qt::ElideRight, textArea.width());
        painter.drawText(textArea, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine, shown);
        return;
    }
    const qreal cell = digitCell(metrics);
    const qreal baseline = textArea.top() + (textArea.height() + metrics.ascent() - metrics.descent()) / 2.0;
    qreal x = textArea.left();
    forEachRun(m_text, [&](const QString& run, bool digit) {
        const qreal advance = metrics.horizontalAdvance(run);
        const qreal width = digit ? cell : advance;
        painter.drawText(QPointF(x + (width - advance) / 2.0, baseline), run);
        x += width;
    });
}
