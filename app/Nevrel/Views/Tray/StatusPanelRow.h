#pragma once

#include <QPushButton>

// A whole row of the status panel that is one button (an event, a camera,
// an entry at the foot): flat, its content laid out inside it, and lit while
// the pointer is over it.
//
// The light follows where the pointer is, not Qt's record of which widget
// the pointer entered: the panel rebuilds its rows whenever what it shows
// changes, and a row made under a pointer that has stopped moving never
// hears that the pointer entered it. The panel repaints its rows when the
// pointer moves over it or leaves it.
class StatusPanelRow : public QPushButton {
    Q_OBJECT
public:
    explicit StatusPanelRow(QWidget* parent);

    // Whether the pointer is over the row now.
    bool isLit() const;

    static constexpr double radius = 6;

protected:
    void paintEvent(QPaintEvent* event) override;
};
