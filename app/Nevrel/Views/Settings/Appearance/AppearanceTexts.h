#pragma once

#include <QString>

// The value texts beside the appearance tab's sliders: the stored value
// cut toward zero to a whole number, then the unit after a blank.
class AppearanceTexts {
public:
    AppearanceTexts() = delete;

    // "50 %", or "Aus" at 0 and below.
    static QString volume(double value);
    // "16 px", also "0 px".
    static QString edgeMargin(double points);
    // "30 s", or "Aus" at 0 and below.
    static QString autoClose(double seconds);

    // The whole number of `value`, without grouping.
    static QString wholeNumber(double value);
};
