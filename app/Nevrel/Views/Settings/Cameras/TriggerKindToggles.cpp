/*
 * Shows one checkbox per offered trigger kind, with detections and lines on separate rows. The
 * selection lives behind the binding: a toggle edits a fresh copy and writes it back, while
 * refresh() sets the boxes from it.
 */
#include "Views/Settings/Cameras/TriggerKindToggles.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QVBoxLayout>

TriggerKindToggles::TriggerKindToggles(const TriggerKindSet& offered, Binding<TriggerKindSet> selection,
                                       QWidget* parent)
    : QWidget(parent), m_selection(std::move(selection))
{
    auto* rows = new QVBoxLayout(this);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(4);
    const auto [detections, lines] = TriggerKinds::chips(offered);
    for (const QList<TriggerKind>& group : {detections, lines}) {
        // Skipped so that an empty group leaves no blank row or extra spacing.
        if (group.isEmpty()) {
            continue;
        }
        auto* row = new QHBoxLayout;
        row->setSpacing(10);
        for (TriggerKind kind : group) {
            auto* box = new QCheckBox(TriggerKinds::chipLabel(kind));
            m_boxes.insert(kind, box);
            row->addWidget(box);
            connect(box, &QCheckBox::toggled, this, [this, kind](bool on) {
                TriggerKindSet kinds = m_selection.get();
                // Writes only real changes: switching on a kind already in the set ends here.
                if (kinds.contains(kind) == on) {
                    return;
                }
                if (on) {
                    kinds.insert(kind);
                } else {
                    kinds.remove(kind);
                }
                m_selection.set(kinds);
            });
        }
        row->addStretch(1);
        rows->addLayout(row);
    }
    refresh();
}

void TriggerKindToggles::refresh()
{
    const TriggerKindSet kinds = m_selection.get();
    for (auto it = m_boxes.cbegin(); it != m_boxes.cend(); ++it) {
        // setChecked() emits toggled on a change; blocking it keeps a refresh from running the
        // handler above.
        const QSignalBlocker block(it.value());
        it.value()->setChecked(kinds.contains(it.key()));
    }
}
