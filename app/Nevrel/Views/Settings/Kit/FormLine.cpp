#include "Views/Settings/Kit/FormLine.h"

#include "Views/Settings/Kit/KitLabel.h"

#include <QHBoxLayout>

FormLine::FormLine(const QString& label, QWidget* content, QWidget* parent)
    : QWidget(parent)
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);
    auto* title = new KitLabel(label, 13);
    title->setFixedWidth(labelWidth);
    row->addWidget(title, 0, Qt::AlignVCenter);
    if (content != nullptr) {
        row->addWidget(content, 1, Qt::AlignVCenter);
    }
}
