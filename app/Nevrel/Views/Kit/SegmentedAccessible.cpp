#include "Views/Kit/SegmentedAccessible.h"

#include "Views/Kit/TokenSegmented.h"

#include <QWidget>
#include <QWindow>

SegmentedAccessible::SegmentedAccessible(TokenSegmented* control)
    : QAccessibleWidget(control, QAccessible::Grouping)
{
}

SegmentedAccessible::~SegmentedAccessible()
{
    for (const QAccessible::Id id : std::as_const(m_segments)) {
        if (id != 0) {
            QAccessible::deleteAccessibleInterface(id);
        }
    }
}

TokenSegmented* SegmentedAccessible::control() const
{
    return static_cast<TokenSegmented*>(widget());
}

int SegmentedAccessible::childCount() const
{
    return static_cast<int>(control()->options().size());
}

QAccessibleInterface* SegmentedAccessible::child(int index) const
{
    if (index < 0 || index >= childCount()) {
        return nullptr;
    }
    if (m_segments.size() < childCount()) {
        m_segments.resize(childCount(), 0);
    }
    if (m_segments[index] == 0) {
        m_segments[index] = QAccessible::registerAccessibleInterface(new SegmentAccessible(control(), index));
    }
    return QAccessible::accessibleInterface(m_segments[index]);
}

int SegmentedAccessible::indexOfChild(const QAccessibleInterface* child) const
{
    for (int i = 0; i < m_segments.size(); ++i) {
        if (m_segments[i] != 0 && QAccessible::accessibleInterface(m_segments[i]) == child) {
            return i;
        }
    }
    return -1;
}

QAccessibleInterface* SegmentedAccessible::childAt(int x, int y) const
{
    const QPoint at = control()->mapFromGlobal(QPoint(x, y));
    const QList<QRectF> rects = control()->segmentRects();
    for (int i = 0; i < rects.size(); ++i) {
        if (rects[i].contains(at)) {
            return child(i);
        }
    }
    return nullptr;
}

int SegmentedAccessible::focusedSegment() const
{
    return control()->selectedIndex().value_or(0);
}

QAccessibleInterface* SegmentedAccessible::focusChild() const
{
    if (!control()->hasFocus()) {
        return nullptr;
    }
    return child(focusedSegment());
}

SegmentAccessible::SegmentAccessible(TokenSegmented* control, int index)
    : m_control(control)
    , m_index(index)
{
}

TokenSegmented* SegmentAccessible::control() const
{
    TokenSegmented* control = m_control.data();
    if (control == nullptr || m_index >= control->options().size()) {
        return nullptr;
    }
    return control;
}

bool SegmentAccessible::isValid() const
{
    return control() != nullptr;
}

QWindow* SegmentAccessible::window() const
{
    const TokenSegmented* control = this->control();
    return control != nullptr ? control->window()->windowHandle() : nullptr;
}

QAccessibleInterface* SegmentAccessible::parent() const
{
    TokenSegmented* control = this->control();
    return control != nullptr ? QAccessible::queryAccessibleInterface(control) : nullptr;
}

QString SegmentAccessible::text(QAccessible::Text t) const
{
    const TokenSegmented* control = this->control();
    if (control == nullptr || t != QAccessible::Name) {
        return {};
    }
    return control->options().at(m_index).title;
}

QRect SegmentAccessible::rect() const
{
    const TokenSegmented* control = this->control();
    if (control == nullptr) {
        return {};
    }
    const QRect local = control->segmentRects().value(m_index).toAlignedRect();
    return QRect(control->mapToGlobal(local.topLeft()), local.size());
}

QAccessible::State SegmentAccessible::state() const
{
    QAccessible::State state;
    const TokenSegmented* control = this->control();
    if (control == nullptr) {
        state.invalid = true;
        return state;
    }
    const std::optional<int> selected = control->selectedIndex();
    state.focusable = true;
    state.selectable = true;
    state.selected = selected == m_index;
    state.focused = control->hasFocus() && selected.value_or(0) == m_index;
    state.disabled = !control->isEnabled();
    state.invisible = !control->isVisible();
    return state;
}

void* SegmentAccessible::interface_cast(QAccessible::InterfaceType type)
{
    if (type == QAccessible::ActionInterface) {
        return static_cast<QAccessibleActionInterface*>(this);
    }
    return nullptr;
}

QStringList SegmentAccessible::actionNames() const
{
    return {pressAction()};
}

void SegmentAccessible::doAction(const QString& actionName)
{
    TokenSegmented* control = this->control();
    if (actionName == pressAction() && control != nullptr && control->isEnabled()) {
        control->choose(m_index);
    }
}
