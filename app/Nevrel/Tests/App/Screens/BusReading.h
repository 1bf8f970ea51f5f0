#pragma once

#include <QList>
#include <QRect>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

// One thing of this process's windows as a screen reader is told of it
// over the accessibility bus.
struct SpokenNode {
    QString window;
    QString role; // "push button", "text", "password text", ...
    QString name; // its own name, not a hint
    QRect extents;
    bool enabled = true;
    QStringList states; // "selected", "focused", ...
    QString description; // the hint; a text field's placeholder when it has none
    QString value; // what an editable text field holds
    QStringList actions; // "Press", "SetFocus", ...

    bool is(const QString& state) const { return states.contains(state); }
};

// A node that holds a value (a slider) as a screen reader is told of it.
struct SpokenValue {
    QString role; // "slider"
    double value = 0;
    double minimum = 0;
    double maximum = 0;
    double step = 0;
    QString text; // its description: what is shown for the value
    QStringList actions; // "Increase", "Decrease", ...
};

// Reads the test's own windows over the desktop's accessibility bus, as a
// screen reader and the crawler do (the end-to-end tests' reader, Debian's
// python3 with pyatspi). The reader runs beside the test while its event
// loop turns, so that Qt's bridge answers it.
namespace BusReading {

// Call before the application object exists: Qt's bridge on the bus.
void prepareProcess();
// Why the bus cannot be read here, if it cannot.
std::optional<QString> unavailableReason();
// Waits until Qt's bridge is on the bus; false when it never came (the
// application was made before `prepareProcess`).
bool bridgeOn();

QList<SpokenNode> read();
// Waits until `condition` holds for what is read; the last reading in
// `seen` either way.
bool waitUntil(const std::function<bool(const QList<SpokenNode>&)>& condition, QList<SpokenNode>* seen = nullptr,
               int timeoutMs = 90000);
// Presses the first shown node named `name` through its press action, as
// a screen reader's "activate" does; false when there is none or it has
// no such action.
bool press(const QString& name);
// What the reader last said on its error output.
QString complaint();
// The one node named `name` that holds a value, as a screen reader reads
// it; first, when given, `action` done on it or `number` set as its value,
// as a reader does. None when there is not exactly one such node, or it
// has no such action.
std::optional<SpokenValue> readValue(const QString& name, const QString& action = {},
                                     std::optional<double> number = std::nullopt);
QString describe(const std::optional<SpokenValue>& value);

// The nodes named `name` (with `role` when given).
QList<SpokenNode> named(const QList<SpokenNode>& nodes, const QString& name, const QString& role = {});
QString describe(const QList<SpokenNode>& nodes);

} // namespace BusReading
