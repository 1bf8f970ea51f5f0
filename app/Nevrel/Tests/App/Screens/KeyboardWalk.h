#pragma once

#include <QHash>
#include <QImage>
#include <QList>
#include <QPointer>
#include <QRect>
#include <QStringList>
#include <QWidget>

class XTestKeyboard;

// A window walked with the Tab key as a person walks it, the keys coming
// through the X server: every stop the focus makes, with a screenshot of
// the window at each. It tells which controls a mouse can use no stop
// reached, and at which stops nothing showed where the focus is.
class KeyboardWalk {
public:
    struct Stop {
        QPointer<QWidget> widget;
        QImage shot;
        // Where each control stood in the window at this stop, and the part
        // of the window it could be seen in (its scroll area's view).
        QHash<const QWidget*, QRect> frames;
        QHash<const QWidget*, QRect> views;
        // The scrolled content the stop lies in (none outside one), and its
        // place there.
        QPointer<QWidget> page;
        QRect onPage;
    };

    KeyboardWalk(XTestKeyboard& person, QWidget& window);

    // Presses Tab until the focus comes back to the first stop; false when
    // it never did within `maxStops`.
    bool walk(int maxStops = 150);
    const QList<Stop>& stops() const { return m_stops; }

    // The controls a mouse can use in the window now: buttons of every
    // kind, fields that take text, sliders, lists, and our own painted
    // controls that take a click focus. Pages that scroll, scroll bars and
    // text that can only be read are not controls.
    static QList<QWidget*> controls(QWidget& window);
    // The controls no stop reached, by name. A button of a row that is one
    // Tab stop (a tab bar, a radio row) counts as reached with its row.
    // Controls the page built anew meanwhile (and so deleted) are left out.
    QStringList unreached(const QList<QPointer<QWidget>>& controls) const;
    // The stops where the window showed nothing of the focus, by name: the
    // picture around the control did not change between another stop and
    // this one, or a tracked ring did not show in `Tokens.focusRing`.
    QStringList unmarked(bool dark) const;
    // Steps of the walk that go up a scrolled page instead of down it (or
    // along a row), as "from → to".
    QStringList backwards() const;

    // What the control is called in a report: its accessible name, else its
    // text, else its class and object name.
    static QString nameOf(const QWidget* control);
    // The control that shows the focus of a stop: a kit field's editor
    // shows it on its field.
    static QWidget* shownBy(QWidget* stop);

    // Presses the keys through the X server and waits until the focus
    // moved; the new focus, none when it stayed.
    static QWidget* pressAndFollow(XTestKeyboard& person, unsigned int key, bool shift = false);

private:
    Stop capture(QWidget* focused) const;
    const Stop* reference(qsizetype at, const QWidget* control) const;

    XTestKeyboard& m_person;
    QWidget& m_window;
    Stop m_before;
    QList<Stop> m_stops;
};
