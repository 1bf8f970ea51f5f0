#pragma once

#include <QList>
#include <QObject>
#include <QPointer>

#include <functional>

class QAbstractButton;

// One Tab stop for a row of buttons of which one is the chosen, as a radio
// group or a tab bar has: Tab reaches the chosen button (the first while
// none is), the arrow keys move to the neighbour in the row and press it,
// Space presses the focused button as on any button, and Return too where
// the row asks for it (a tab bar). The row does not wrap at its ends. A
// click still focuses the button it presses, without a ring.
class RovingFocus : public QObject {
    Q_OBJECT
public:
    enum class Return { passesOn, presses };

    // `chosen` tells the position of the chosen button, none (-1) when no
    // button is chosen; the buttons must outlive their arrow handling,
    // which they do as its parent.
    RovingFocus(QList<QAbstractButton*> buttons, std::function<int()> chosen, Return onReturn,
                QObject* parent = nullptr);

    // Takes a change of the chosen button: the Tab stop moves to it.
    void refresh();
    const QList<QPointer<QAbstractButton>>& buttons() const { return m_buttons; }
    // The position of the chosen button, -1 while none is chosen.
    int chosen() const { return m_chosen ? m_chosen() : -1; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void move(int from, int step);

    QList<QPointer<QAbstractButton>> m_buttons;
    std::function<int()> m_chosen;
    Return m_onReturn;
};
