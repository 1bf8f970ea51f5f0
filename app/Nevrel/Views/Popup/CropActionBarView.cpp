/*
 * Puts two buttons side by side and passes their clicks to the owner's callbacks, which are looked
 * up at each click and so can be set or changed after construction.
 */
#include "Views/Popup/CropActionBarView.h"

#include "Views/Popup/FirstMouseButton.h"

#include <QHBoxLayout>

CropActionBarView::CropActionBarView(QWidget* parent)
    : QWidget(parent)
    , m_cancel(new FirstMouseButton(QStringLiteral("Abbrechen"), this))
    , m_save(new FirstMouseButton(QStringLiteral("Speichern"), this))
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    // Holds the bar at the size its buttons ask for.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    layout->addWidget(m_cancel);
    layout->addWidget(m_save);
    connect(m_cancel, &QPushButton::clicked, this, [this] {
        if (onCancel)
            onCancel();
    });
    connect(m_save, &QPushButton::clicked, this, [this] {
        if (onSave)
            onSave();
    });
}
