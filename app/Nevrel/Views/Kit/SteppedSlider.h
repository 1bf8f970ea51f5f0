#pragma once

#include "Views/Kit/Adjustable.h"

#include <QSlider>

// A system slider over a number range that stops on its steps only: it
// counts in steps (position 0 is `minimum`), and a screen reader is told
// the number itself, in the unit the person sees, with the text shown for
// it, as its owner gives them (`showNumber`).
class SteppedSlider
    : public QSlider
    , public Adjustable {
    Q_OBJECT
public:
    SteppedSlider(double minimum, double maximum, double step, QWidget* parent = nullptr);

    // The number a position stands for, and the position nearest a number
    // (within the range; the first for what is no number).
    double numberAt(int position) const;
    int positionOf(double number) const;
    // What the owner shows for the number now.
    void showNumber(double number, const QString& text);

    double accessibleNumber() const override;
    double accessibleMinimum() const override { return m_minimum; }
    double accessibleMaximum() const override { return m_maximum; }
    double accessibleStep() const override { return m_step; }
    QString accessibleText() const override { return m_text; }
    void setAccessibleNumber(double number) override;
    void increment() override;
    void decrement() override;

private:
    double m_minimum;
    double m_maximum;
    double m_step;
    double m_number;
    QString m_text;
};
