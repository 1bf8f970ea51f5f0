#include "Views/Kit/RovingFocus.h"

#include <QAbstractButton>
#include <QKeyEvent>

RovingFocus::RovingFocus(QList<QAbstractButton*> buttons, std::function<int()> chosen, Return onReturn, QObject* parent)
    : QObject(parent)
    , m_chosen(std::move(chosen))
    , m_onReturn(onReturn)
{
    for (QAbstractButton* button : buttons) {
        m_buttons.append(button);
        button->installEventFilter(this);
    }
    refresh();
}

void RovingFocus::refresh()
{
    const int chosen = m_chosen ? m_chosen() : -1;
    const int stop = chosen >= 0 && chosen < m_buttons.size() ? chosen : 0;
    for (int i = 0; i < m_buttons.size(); ++i) {
        if (QAbstractButton* button = m_buttons[i]) {
            button->setFocusPolicy(i == stop ? Qt::StrongFocus : Qt::ClickFocus);
        }
    }
}

bool RovingFocus::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::KeyPress) {
        return false;
    }
    const int at = m_buttons.indexOf(qobject_cast<QAbstractButton*>(watched));
    if (at < 0) {
        return false;
    }
    auto* key = static_cast<QKeyEvent*>(event);
    if (key->modifiers() & ~(Qt::KeypadModifier)) {
        return false;
    }
    switch (key->key()) {
    case Qt::Key_Left:
    case Qt::Key_Up:
        move(at, -1);
        return true;
    case Qt::Key_Right:
    case Qt::Key_Down:
        move(at, 1);
        return true;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (m_onReturn == Return::presses && !key->isAutoRepeat()) {
            m_buttons[at]->click();
            return true;
        }
        return false;
    default:
        return false;
    }
}

void RovingFocus::move(int from, int step)
{
    for (int i = from + step; i >= 0 && i < m_buttons.size(); i += step) {
        QAbstractButton* next = m_buttons[i].data();
        if (next == nullptr || !next->isVisible() || !next->isEnabled()) {
            continue;
        }
        next->setFocus(step < 0 ? Qt::BacktabFocusReason : Qt::TabFocusReason);
        // Pressing it may rebuild the row, this handling with it.
        const QPointer<RovingFocus> self(this);
        next->click();
        if (self != nullptr) {
            refresh();
        }
        return;
    }
}
