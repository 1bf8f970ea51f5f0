#pragma once

#include "ScreenWindowManager.h"
#include "XTestKeyboard.h"

#include <QPoint>

#include <gtest/gtest.h>

class QWidget;

// Screen tests of the running application that a person drives with the
// mouse and the keyboard of the test's X server (XTest), once without and
// once under a window manager (the parameter: openbox when true).
class PointerScreens : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override;

    bool underWindowManager() const { return GetParam(); }

    // Moves the pointer to a point of the screen; false when it did not
    // get there.
    bool moveTo(QPoint at);
    // Whether `widget` shows whole on screen, for the pointer to reach.
    static bool inReach(QWidget& widget);
    // Where a point of `widget` lies on the screen, from where its window
    // was put. Not mapToGlobal: under a window manager Qt's record of where
    // a native window stands can stay at (0, 0) while it stands elsewhere.
    static QPoint onScreen(const QWidget& widget, QPoint local);
    // Moves the pointer onto the middle of `widget` and clicks there; false
    // when the widget is out of reach.
    bool clickOn(QWidget& widget);

    ScreenWindowManager manager;
    XTestKeyboard input;
};
