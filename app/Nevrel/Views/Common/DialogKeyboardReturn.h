#pragma once

#include <QHash>
#include <QObject>
#include <QSet>

#include <cstdint>

class DesktopWindow;
class QWidget;

// Every dialog and sheet of the program gives the keyboard back, when it
// goes, to the window that had it when the dialog came; so does each plain
// window it is told to watch that takes the keyboard while it shows (the
// help, what's new). A window manager does that by itself; on a desktop
// without one the keyboard is left to nobody (the screen's root), and Tab
// and the other keys typed into the window the person works in are lost
// until they click into it. A pop-up the dialog left open goes with it, so
// that the window that gets the keyboard next, from the window manager or
// from here, becomes the active one.
//
// Watches the whole application while it lives; where another window has
// taken the keyboard meanwhile, or the desktop cannot tell, nothing is done.
class DialogKeyboardReturn : public QObject {
    Q_OBJECT
public:
    // `desktop` outlives this object; needs the QApplication.
    DialogKeyboardReturn(DesktopWindow* desktop, QObject* parent);

    // Watches `window`, a plain window of the program, as it watches the
    // dialogs, until the window is destroyed.
    void watch(QWidget* window);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    DesktopWindow* m_desktop;
    // The plain windows watched besides the dialogs.
    QSet<const QObject*> m_windows;
    // The window that had the keyboard when each shown dialog came.
    QHash<const QObject*, std::uint32_t> m_owners;
};
