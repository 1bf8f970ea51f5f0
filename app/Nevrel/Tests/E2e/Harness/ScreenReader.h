#pragma once

#include <QList>
#include <QProcessEnvironment>
#include <QRect>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class AppSession;

// What a screen reader is told of one thing on the running application's
// screen: a window, a label, a button, a menu entry.
struct AccessibleNode {
    QString window; // the name of the window it lies in ("menu" for a menu)
    QString role; // "label", "push button", "menu item", ...
    QString name; // what it says
    QRect extents; // in root coordinates
    bool enabled = true;
    // The states a screen reader announces that it holds ("focused",
    // "selected", ...); read only by `readStates`.
    QStringList states = {};

    QPoint centre() const { return extents.center(); }
};

// Reads the running application's windows as a screen reader does, over
// the desktop's accessibility interface (Harness/read-screen.py, Debian's
// python3 with pyatspi), for a test that checks what a person is shown.
// The application must run with its accessibility bridge on
// (`environment()` added to its launch).
class ScreenReader {
public:
    explicit ScreenReader(AppSession& session);

    // Why no screen can be read here (pyatspi is missing), if it cannot.
    static std::optional<QString> unavailableReason();
    // What the application needs in its environment to be read.
    static QProcessEnvironment environment();

    // Everything the application's windows show now; empty when it cannot
    // be read.
    QList<AccessibleNode> read() const;
    // The same with each node's states, and its own name alone.
    QList<AccessibleNode> readStates() const;
    // The node that has the keyboard focus now, as a screen reader follows
    // it; none when no node of the application has it.
    std::optional<AccessibleNode> focused() const;
    // Opens the menu of the application's icon in the tray of that X class
    // with the right button, reads it and closes it again; empty when no
    // menu came.
    QList<AccessibleNode> readTrayMenu(const QString& trayClass) const;
    // Clicks with `button` at `at` (root coordinates), reads the menu that
    // opens, and clicks its entry named `choose` (when it has one; else it
    // is closed again); empty when no menu came.
    QList<AccessibleNode> readMenuAt(QPoint at, int button = 1, const QString& choose = {}) const;

    // Where the application's icon in the tray of that X class is (its
    // centre); none when it has none there.
    std::optional<QPoint> trayIcon(const QString& trayClass) const;

    // The first node that says exactly `name` (and has the role, when one
    // is given), waiting until one shows; none when none came in time.
    std::optional<AccessibleNode> waitFor(const QString& name, const QString& role = {}, int timeoutMs = 30000) const;
    // Waits until `condition` holds for what the windows show; the last
    // reading in `seen` either way.
    bool waitUntil(const std::function<bool(const QList<AccessibleNode>&)>& condition,
                   QList<AccessibleNode>* seen = nullptr, int timeoutMs = 30000) const;

    // The nodes as lines, for failure messages.
    static QString describe(const QList<AccessibleNode>& nodes);

private:
    // The reader's output, when it ended by itself.
    std::optional<QByteArray> output(const QStringList& arguments) const;
    QList<AccessibleNode> run(const QStringList& arguments) const;

    AppSession& m_session;
};
