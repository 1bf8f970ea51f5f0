#pragma once

#include <QString>

// A control that holds one number a person sets in steps (a slider), as a
// screen reader is told of it: the number in the unit the person sees, its
// range and step, the text shown for it, and the writes a reader makes.
class Adjustable {
public:
    virtual ~Adjustable() = default;

    virtual double accessibleNumber() const = 0;
    virtual double accessibleMinimum() const = 0;
    virtual double accessibleMaximum() const = 0;
    virtual double accessibleStep() const = 0;
    // What the person is shown for the number ("50 %", "67 Prozent").
    virtual QString accessibleText() const = 0;
    // A number a reader sets, in the unit of `accessibleNumber`.
    virtual void setAccessibleNumber(double number) = 0;
    virtual void increment() = 0;
    virtual void decrement() = 0;
};
