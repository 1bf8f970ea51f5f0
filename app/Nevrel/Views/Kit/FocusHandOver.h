#pragma once

#include <QString>

class QWidget;

// The keyboard focus carried from a part of a page to the part built in
// its place: the control of the same object name takes it, with its ring
// when the old one showed one; where the new part has none of that name,
// its first control that Tab reaches does. Only a control inside the old
// part that had the focus hands it over.
class FocusHandOver {
public:
    // Notes the focus inside `part` before the part goes.
    static FocusHandOver from(const QWidget* part);
    // Gives it to the control of the same name in `part`, or to the first
    // that Tab reaches there; false when there was nothing to give or
    // nobody to take it.
    bool to(QWidget* part) const;

private:
    bool m_held = false;
    QString m_name;
    bool m_ring = false;
};
