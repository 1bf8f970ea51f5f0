#pragma once

class QAccessibleInterface;
class QObject;
class QString;

// Makes the popup's hand-drawn controls known to assistive technology: the
// talk control as a button with a press action, the announcement menu's
// rows as menu items. Installed once per process; later calls do nothing.
class PopupAccessibility {
public:
    static void install();

private:
    static QAccessibleInterface* create(const QString& className, QObject* object);
};
