#pragma once

#include <QMargins>

class Card;
class QScrollArea;
class QString;
class QVBoxLayout;
class QWidget;

// The scaffold of a settings tab that scrolls: no frame, no Tab stop of its
// own (it scrolls to the control that takes the focus), no sideways
// scrolling, and a column of sections on the window's own background that
// Tab walks in reading order.
class ScrollPage {
public:
    // Sets `area` up as a page and returns the column its sections go in,
    // inside `insets` with `spacing` between them.
    static QVBoxLayout* column(QScrollArea& area, const QMargins& insets, int spacing);
    // Ends `column` with a stretch and shows it in `area`; call once after
    // the sections.
    static void show(QScrollArea& area, QVBoxLayout* column);
    // A section label above `card`.
    static QWidget* labelledCard(const QString& label, Card* card);
};
