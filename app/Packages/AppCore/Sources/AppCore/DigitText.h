#pragma once

#include <QStringView>

// Typed numbers in settings fields: the ASCII digits of a text, in order,
// with every other character (blanks, signs, separators, units, non-ASCII
// digits) dropped.
class DigitText {
public:
    // The first `maxDigits` digits read as a number; 0 when there are none.
    static long long firstDigits(QStringView text, int maxDigits);
};
