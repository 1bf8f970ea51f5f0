#include "Views/Kit/FormLine.h"
#include "Views/Kit/RowLabelName.h"

#include "Views/Kit/KitLabel.h"

#include <QHBoxLayout>
#include <QLineEdit>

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
        nameField(label, content);
        // A pop-up field of the line, too.
        RowLabelName::apply(label, content);
    }
}

void FormLine::nameField(const QString& label, QWidget* content)
{
    // A screen reader names a text field by its accessible name; the line's
    // label says what the field is, its placeholder is only a hint (an
    // example, or the value it stands for), so a field named by nothing
    // else takes the label.
    const QList<QLineEdit*> editors = content->findChildren<QLineEdit*>();
    QLineEdit* editor = qobject_cast<QLineEdit*>(content);
    if (editor == nullptr && editors.size() == 1) {
        editor = editors.constFirst();
    }
    if (editor != nullptr && !label.isEmpty() &&
        (editor->accessibleName().isEmpty() || editor->accessibleName() == editor->placeholderText())) {
        editor->setAccessibleName(label);
    }
}
