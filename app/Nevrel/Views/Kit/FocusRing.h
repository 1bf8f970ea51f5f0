#pragma once

#include <QPointer>
#include <QWidget>

// Keyboard focus a person can see. A tracked control that holds the focus
// because of the keyboard (Tab, Shift+Tab, a shortcut) gets a ring drawn
// around it with a small gap, in `Tokens.focusRing`; focus from a click or
// set by the program draws none, but in a dialog (or a window that asks for
// it) that has just opened the focus shows where the keyboard starts.
// Leaving the window or opening a menu hides the ring and coming back
// shows what was shown.
//
// The ring is drawn over the nearest ancestor with room for it, so it
// stays outside the control's own shape (visible on filled and outlined
// looks alike) and needs no help from the control's painting; at the edge
// of a window it comes closer to the control rather than being cut.
class FocusRing : public QWidget {
    Q_OBJECT
public:
    // A radius that follows the control's height: a pill.
    static constexpr qreal pill = -1;

    // Follows the focus of `control` from now on; `radius` is the corner
    // radius of the control's shape.
    static void track(QWidget* control, qreal radius);
    // Whether the ring of `control` shows now.
    static bool shows(const QWidget* control);
    // A window whose control that has the focus when it opens shows its
    // ring, as a dialog's does: the keyboard starts there.
    static void showWhenOpened(QWidget* window);
    static bool showsWhenOpened(const QWidget* window);

    // The gap between the control and the ring, and the ring's width.
    static constexpr int gap = 2;
    static constexpr int width = 2;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    class Tracker;
    FocusRing(QWidget* control, qreal radius, QWidget* host);
    void follow();

    QPointer<QWidget> m_control;
    qreal m_radius;
};
