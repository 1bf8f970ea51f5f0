#pragma once

#include "Views/Settings/Kit/Binding.h"

#include "AppCore/TriggerKind.h"

#include <QHash>
#include <QWidget>

class QCheckBox;

// A plain stand-in for the shared trigger chips: one check box per kind
// the console camera offers (detections, then lines), bound to the entry's
// kinds. Every toggle writes through the binding at once.
class TriggerKindToggles : public QWidget {
    Q_OBJECT
public:
    TriggerKindToggles(const TriggerKindSet& offered, Binding<TriggerKindSet> selection, QWidget* parent = nullptr);

    void refresh();
    QCheckBox* toggle(TriggerKind kind) const { return m_boxes.value(kind); }

private:
    Binding<TriggerKindSet> m_selection;
    QHash<TriggerKind, QCheckBox*> m_boxes;
};
