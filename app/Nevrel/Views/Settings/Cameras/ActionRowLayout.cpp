#include "Views/Settings/Cameras/ActionRowLayout.h"

#include <algorithm>
#include <cmath>

ActionRowLayout::ActionRowLayout(QWidget* parent)
    : QLayout(parent)
{
    setContentsMargins(0, 0, 0, 0);
}

ActionRowLayout::~ActionRowLayout()
{
    while (QLayoutItem* item = takeAt(0)) {
        delete item;
    }
}

QList<double> ActionRowLayout::columnWidths(double width)
{
    const double flexible = std::max(0.0, width - badgeWidth - buttonWidth - 3 * gap);
    return {flexible / 2.6, badgeWidth, flexible * 1.6 / 2.6, buttonWidth};
}

void ActionRowLayout::addItem(QLayoutItem* item)
{
    m_items.append(item);
}

QLayoutItem* ActionRowLayout::itemAt(int index) const
{
    return index >= 0 && index < m_items.size() ? m_items[index] : nullptr;
}

QLayoutItem* ActionRowLayout::takeAt(int index)
{
    return index >= 0 && index < m_items.size() ? m_items.takeAt(index) : nullptr;
}

QSize ActionRowLayout::sizeHint() const
{
    int height = 0;
    for (const QLayoutItem* item : m_items) {
        height = std::max(height, item->sizeHint().height());
    }
    return {static_cast<int>(defaultWidth), height};
}

QSize ActionRowLayout::minimumSize() const
{
    return {0, sizeHint().height()};
}

void ActionRowLayout::setGeometry(const QRect& rect)
{
    QLayout::setGeometry(rect);
    const QList<double> widths = columnWidths(rect.width());
    double x = rect.x();
    const double midY = rect.y() + rect.height() / 2.0;
    const auto pairs = std::min(m_items.size(), widths.size());
    for (qsizetype i = 0; i < pairs; ++i) {
        const int width = static_cast<int>(std::floor(widths[i]));
        const int height = std::min(m_items[i]->sizeHint().height(), rect.height());
        m_items[i]->setGeometry(
            QRect(static_cast<int>(std::round(x)), static_cast<int>(std::round(midY - height / 2.0)), width, height));
        x += widths[i] + gap;
    }
}
