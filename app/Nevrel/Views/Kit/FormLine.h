#pragma once

#include <QString>
#include <QWidget>

// A label in a 96-pt column, then the content stretched over the rest; no
// insets of its own.
class FormLine : public QWidget {
    Q_OBJECT
public:
    static constexpr int labelWidth = 96;

    FormLine(const QString& label, QWidget* content, QWidget* parent = nullptr);

private:
    static void nameField(const QString& label, QWidget* content);
};
