#pragma once

#include "Views/Kit/Adjustable.h"
#include "Views/Kit/Binding.h"

#include <QWidget>

// A volume between 0 and 1: a 4-pt `Tokens.toggleOff` track, the
// `Tokens.accent` fill up to the value and a white 16-pt knob whose centre
// sits on the fill's end without leaving the track. A press already sets
// the value; every drag step writes it (continuous, no steps). Told
// to a screen reader as a slider "<label>" whose value is the whole
// percentage, shown as "<n> Prozent", stepped by 5 % by its increase and
// decrease actions.
class VolumeSlider
    : public QWidget
    , public Adjustable {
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
    void increment() override;
    void decrement() override;

    double accessibleNumber() const override;
    double accessibleMinimum() const override { return 0; }
    double accessibleMaximum() const override { return 100; }
    double accessibleStep() const override { return 5; }
    QString accessibleText() const override;
    void setAccessibleNumber(double number) override;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void write(double value);
    // Tells a screen reader the value shown now, when it changed.
    void tell();

    Binding<double> m_value;
    qreal m_width;
    double m_told = -1;
};
