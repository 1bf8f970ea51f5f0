#pragma once

#include "Views/Kit/Binding.h"

#include <QWidget>

// A volume between 0 and 1: a 4-pt `Tokens.toggleOff` track, the
// `Tokens.accent` fill up to the value and a white 16-pt knob whose centre
// sits on the fill's end without leaving the track. A press already sets
// the value; every drag step writes it (continuous, no steps). Accessible
// as "<label>", value "<n> Prozent", adjustable in 5 % steps.
class VolumeSlider : public QWidget {
    Q_OBJECT
public:
    VolumeSlider(Binding<double> value, const QString& label, qreal width, QWidget* parent = nullptr);

    // The value a pointer at `x` stands for.
    static double valueAt(qreal x, qreal width);
    // The knob's leading edge for the (clamped) value.
    static qreal knobOffset(double value, qreal width);
    // "50 Prozent": the whole percentage, halves away from zero.
    static QString accessibleValue(double value);
    static double incremented(double value);
    static double decremented(double value);

    double shownValue() const;
    // Takes a change of the bound value made elsewhere.
    void refresh();
    void increment();
    void decrement();

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void write(double value);

    Binding<double> m_value;
    qreal m_width;
};
