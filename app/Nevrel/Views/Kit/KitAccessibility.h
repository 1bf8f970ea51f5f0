#pragma once

class QAccessibleInterface;
class QObject;
class QString;

// What a screen reader is told of the kit's hand-drawn controls: the
// segmented control's segments as buttons, the chosen one selected, the
// selected state of a control marked with `SelectedState`, a slider (an
// `Adjustable`) with its number, its text and its steps, and the lists and
// rows marked with `AccessibleList`, and scroll areas (`ScrollAreaAccessible`).
// Installed once per process by the first such control, and by the shell
// before its first window; later calls do nothing.
class KitAccessibility {
public:
    static void install();

private:
    static QAccessibleInterface* create(const QString& className, QObject* object);
};
