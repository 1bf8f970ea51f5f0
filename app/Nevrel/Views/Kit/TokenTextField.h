#pragma once

#include "Views/Kit/Binding.h"

#include <QWidget>

class QLineEdit;

// A single-line text field (or a secure one that hides its input) in the
// field look, ringed in the accent while it has the keyboard focus; every
// keystroke writes the binding, Return does nothing of its own.
class TokenTextField : public QWidget {
    Q_OBJECT
public:
    struct Look {
        qreal fontSize = 13;
        qreal vertical = 6;
        qreal horizontal = 8;
        qreal radius = 6;
        bool secure = false;
    };

    TokenTextField(const QString& placeholder, Binding<QString> text, Look look, QWidget* parent = nullptr);

    QLineEdit* editor() const { return m_editor; }
    // Takes a change of the bound text made elsewhere.
    void refresh();

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void applyColours();

    Binding<QString> m_text;
    Look m_look;
    QLineEdit* m_editor;
};
