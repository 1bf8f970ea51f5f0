#include "Views/Kit/RowLabelName.h"

#include "Views/Kit/TokenSegmented.h"

#include <QAbstractButton>
#include <QAbstractSlider>
#include <QComboBox>
#include <QLineEdit>
#include <QList>
#include <QWidget>

namespace {

// A control a screen reader could not name: no accessible name, and
// nothing else it reads as one (a button's text). A text field named by its
// placeholder counts as nameless: the placeholder is a hint, the row's label
// says what the field is.
bool nameless(QWidget* widget)
{
    if (auto* editor = qobject_cast<QLineEdit*>(widget)) {
        return editor->accessibleName().isEmpty() || editor->accessibleName() == editor->placeholderText();
    }
    if (!widget->accessibleName().isEmpty()) {
        return false;
    }
    if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
        return button->text().isEmpty();
    }
    return qobject_cast<QAbstractSlider*>(widget) != nullptr || qobject_cast<QComboBox*>(widget) != nullptr ||
           qobject_cast<TokenSegmented*>(widget) != nullptr;
}

} // namespace

void RowLabelName::apply(const QString& label, QWidget* content)
{
    if (content == nullptr || label.isEmpty()) {
        return;
    }
    QList<QWidget*> found;
    if (nameless(content)) {
        found.append(content);
    }
    for (QWidget* child : content->findChildren<QWidget*>()) {
        if (nameless(child)) {
            found.append(child);
        }
    }
    if (found.size() == 1) {
        found.constFirst()->setAccessibleName(label);
    }
}
