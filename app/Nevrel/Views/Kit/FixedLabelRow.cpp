#include "Views/Kit/FixedLabelRow.h"
#include "Views/Kit/RowLabelName.h"

#include "Views/Kit/KitLabel.h"

#include <QHBoxLayout>

#include <cmath>

FixedLabelRow::FixedLabelRow(const QString& title, qreal width, qreal vertical, qreal horizontal, QWidget* content,
                             QWidget* parent)
    : QWidget(parent)
    , m_title(new KitLabel(title, 13))
{
    auto* row = new QHBoxLayout(this);
    const int v = static_cast<int>(std::lround(vertical));
    const int h = static_cast<int>(std::lround(horizontal));
    row->setContentsMargins(h, v, h, v);
    row->setSpacing(10);
    m_title->setFixedWidth(static_cast<int>(std::lround(width)));
    row->addWidget(m_title, 0, Qt::AlignVCenter);
    if (content != nullptr) {
        row->addWidget(content, 1, Qt::AlignVCenter);
        RowLabelName::apply(title, content);
    }
}
