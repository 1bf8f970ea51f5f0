#include "Views/Kit/CardRow.h"
#include "Views/Kit/RowLabelName.h"

#include "Views/Kit/KitLabel.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include <cmath>

CardRow::CardRow(const QString& title, const std::optional<QString>& subtitle, qreal vertical, qreal horizontal,
                 QWidget* trailing, QWidget* parent)
    : QWidget(parent)
    , m_title(new KitLabel(title, 13))
    , m_trailing(trailing)
{
    auto* row = new QHBoxLayout(this);
    const int v = static_cast<int>(std::lround(vertical));
    const int h = static_cast<int>(std::lround(horizontal));
    row->setContentsMargins(h, v, h, v);
    row->setSpacing(10);

    auto* column = new QVBoxLayout;
    column->setSpacing(2);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(m_title);
    if (subtitle) {
        m_subtitle = new KitLabel(*subtitle, 11, Tokens::muted);
        m_subtitle->setWrapping(true);
        column->addWidget(m_subtitle);
    }
    row->addLayout(column, 1);
    if (m_trailing != nullptr) {
        row->addWidget(m_trailing, 0, Qt::AlignVCenter);
        RowLabelName::apply(title, m_trailing);
    }
}
