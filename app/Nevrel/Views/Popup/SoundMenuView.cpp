#include "Views/Popup/SoundMenuView.h"

#include "Views/Common/Tokens.h"
#include "Views/Popup/PopupColors.h"
#include "Views/Popup/SoundMenuRow.h"

#include <QPainter>

#include <algorithm>

namespace {

// The thin line between the announcements and the add entry.
class SeparatorLine : public QWidget {
public:
    using QWidget::QWidget;
    QSize sizeHint() const override { return {0, 7}; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.fillRect(QRect(4, height() / 2, width() - 8, 1), PopupColors::resolve(Tokens::mainBorder, this));
    }
};

} // namespace

SoundMenuView::SoundMenuView(QWidget* parent)
    : QWidget(parent)
    , m_stack(new QVBoxLayout(this))
{
    m_stack->setContentsMargins(shadowMargin + 5, shadowMargin + 5, shadowMargin + 5, shadowMargin + 5);
    m_stack->setSpacing(0);
    setAccessibleName(QStringLiteral("Ansage abspielen"));
    reload({});
}

int SoundMenuView::widthFor(const QList<int>& naturalWidths)
{
    int width = minimumContentWidth;
    for (int natural : naturalWidths)
        width = std::max(width, natural);
    return std::min(maximumContentWidth, width) + 10;
}

void SoundMenuView::reload(const QList<Announcement>& announcements)
{
    for (SoundMenuRow* row : m_rows)
        delete row;
    m_rows.clear();
    delete m_separator;
    m_separator = nullptr;

    // Rows are children of the menu, so they never outlive it.
    QList<int> widths;
    for (const Announcement& announcement : announcements) {
        auto* row = new SoundMenuRow(announcement.name, announcement.menuTag(), Tokens::fg, this);
        row->onClick = [this, announcement] {
            if (onPick)
                onPick(announcement);
        };
        m_stack->addWidget(row);
        m_rows << row;
        widths << row->naturalWidth();
    }
    if (!announcements.isEmpty()) {
        m_separator = new SeparatorLine(this);
        m_stack->addWidget(m_separator);
    }
    auto* add = new SoundMenuRow(addTitle, std::nullopt, Tokens::accText, this);
    add->onClick = [this] {
        if (onAdd)
            onAdd();
    };
    m_stack->addWidget(add);
    m_rows << add;
    widths << add->naturalWidth();

    m_width = widthFor(widths);
    setFixedWidth(m_width + 2 * shadowMargin);
    adjustSize();
}

QSize SoundMenuView::sizeHint() const
{
    return {m_width + 2 * shadowMargin, m_stack->sizeHint().height()};
}

QRect SoundMenuView::cardRect() const
{
    return rect().adjusted(shadowMargin, shadowMargin, -shadowMargin, -shadowMargin);
}

void SoundMenuView::paintEvent(QPaintEvent*)
{
    constexpr qreal cornerRadius = 9;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF card = QRectF(cardRect());
    // A soft shadow below the card, as under the mute menu.
    painter.setPen(Qt::NoPen);
    for (int step = 6; step >= 1; --step) {
        const qreal grow = step * 1.6;
        painter.setBrush(QColor(0, 0, 0, 10));
        painter.drawRoundedRect(card.adjusted(-grow, -grow + 6, grow, grow + 6), cornerRadius + grow,
                                cornerRadius + grow);
    }
    painter.setPen(QPen(PopupColors::resolve(Tokens::mainBorder, this), 1));
    painter.setBrush(PopupColors::resolve(Tokens::menu, this));
    painter.drawRoundedRect(card.adjusted(0.5, 0.5, -0.5, -0.5), cornerRadius, cornerRadius);
}
