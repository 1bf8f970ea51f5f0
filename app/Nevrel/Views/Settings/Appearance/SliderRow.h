#pragma once

#include "Views/Kit/Binding.h"
#include "Views/Kit/SteppedSlider.h"

#include <QWidget>

#include <functional>

class KitLabel;

// A card row with a title in a 170-pt column, a small accent slider over a
// bound number (range and step), and the value text in a 52-pt column at
// its trailing edge. Every step passed while dragging is written. A screen
// reader is told the number and the text shown, not the slider's steps.
class SliderRow : public QWidget {
    Q_OBJECT
public:
    using Text = std::function<QString(double)>;

    SliderRow(const QString& title, Binding<double> value, double minimum, double maximum, double step, Text text,
              QWidget* parent = nullptr);

    // Takes a change of the bound value made elsewhere.
    void refresh();

    SteppedSlider* slider() const { return m_slider; }
    KitLabel* titleLabel() const { return m_title; }
    KitLabel* valueLabel() const { return m_value; }
    double step() const { return m_step; }

protected:
    void changeEvent(QEvent* event) override;

private:
    void tint();

    Binding<double> m_binding;
    double m_step;
    Text m_text;
    KitLabel* m_title;
    SteppedSlider* m_slider;
    KitLabel* m_value;
};
