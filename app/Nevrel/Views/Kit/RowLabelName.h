#pragma once

class QString;
class QWidget;

// A row's label read out for its control: a screen reader names a control
// by its accessible name, and a pop-up field or text field of a row has
// none of its own (a text field's placeholder is only its hint). The one
// such control of the row's content (the content itself or inside it)
// takes the label; a row with several leaves them as they are.
class RowLabelName {
public:
    static void apply(const QString& label, QWidget* content);
};
