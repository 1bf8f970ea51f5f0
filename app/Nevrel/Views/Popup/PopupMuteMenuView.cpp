#include "Views/Popup/PopupMuteMenuView.h"

#include "Views/Popup/MuteMenuRow.h"
#include "Views/Popup/PaddedLabel.h"
#include "Views/Popup/PopupColors.h"

#include "Views/Common/Tokens.h"

#include <QEvent>
#include <QFontMetrics>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// The rows are at least this wide, and as wide as the header needs up to
// the widest; a longer camera name wraps the header onto a second line.
constexpr int rowWidth = 190;
constexpr int widestRow = 280;
constexpr int headerInset = 8;
constexpr int inset = 5;
constexpr qreal cornerRadius = 9;

} // namespace

PopupMuteMenuView::PopupMuteMenuView(const QString& cameraName, const QList<MuteDuration>& options, QWidget* parent)
    : QWidget(parent)
    , m_header(new PaddedLabel(cameraName + QStringLiteral(" stummschalten"), 11, QFont::DemiBold, Tokens::muted, 4,
                               headerInset, this))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(shadowMargin + inset, shadowMargin + inset, shadowMargin + inset, shadowMargin + inset);
    layout->setSpacing(0);
    layout->setSizeConstraint(QLayout::SetFixedSize);
    QLabel* heading = m_header->label();
    const int headerWidth = QFontMetrics(heading->font()).horizontalAdvance(heading->text()) + 2 * headerInset + 2;
    const int width = std::clamp(headerWidth, rowWidth, widestRow);
    heading->setWordWrap(headerWidth > width);
    m_header->setFixedWidth(width);
    layout->addWidget(m_header);
    for (const MuteDuration& option : options) {
        auto* row = new MuteMenuRow(QStringLiteral("für ") + option.longLabel(), this);
        row->setFixedWidth(width);
        // The rows are the menu's children, so the menu outlives them.
        const qsizetype index = m_options.size();
        m_options.append(option);
        row->onClick = [this, index] { pick(index); };
        layout->addWidget(row);
        m_rows << row;
    }
    setAccessibleName(m_header->text());
}

void PopupMuteMenuView::pick(qsizetype index)
{
    if (onPick && index >= 0 && index < m_options.size())
        onPick(m_options.at(index));
}

QString PopupMuteMenuView::headerText() const
{
    return m_header->text();
}

void PopupMuteMenuView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF card = QRectF(rect()).adjusted(shadowMargin, shadowMargin, -shadowMargin, -shadowMargin);
    // A soft shadow below the card: a few widening translucent outlines.
    painter.setPen(Qt::NoPen);
    for (int step = 6; step >= 1; --step) {
        const qreal grow = step * 1.6;
        painter.setBrush(QColor(0, 0, 0, 10));
        painter.drawRoundedRect(card.adjusted(-grow, -grow + 6, grow, grow + 6), cornerRadius + grow,
                                cornerRadius + grow);
    }
    painter.setBrush(PopupColors::resolve(Tokens::menu, this));
    painter.setPen(QPen(PopupColors::resolve(Tokens::mainBorder, this), 1));
    painter.drawRoundedRect(card.adjusted(0.5, 0.5, -0.5, -0.5), cornerRadius, cornerRadius);
}

void PopupMuteMenuView::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        update();
}
