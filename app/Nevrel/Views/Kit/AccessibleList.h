#pragma once

class QString;
class QWidget;

// Rows a screen reader reads as a list: the widget that holds them is a
// list named by what it lists, each row one of its items, and the list
// holds nothing but its items (the dividers between them are not read).
//
// Like `SelectedState::mark`, a mark must come before anything asks the
// widget's accessible side (before its accessible name is set).
class AccessibleList {
public:
    static void markList(QWidget* list, const QString& name);
    static void markItem(QWidget* item);
    static bool isList(const QWidget* widget);
    static bool isItem(const QWidget* widget);
};
