#pragma once

#include <QApplication>
#include <QPoint>
#include <QWidget>

class CameraDetailPage;
class QScrollArea;
class RunningShell;
class SettingsWindow;
class XTestKeyboard;

// What a person does to the running shell on the test's X server: clicks
// where the pointer is and keys to the window that has the keyboard, both
// through XTest, so they take the road real input takes.
namespace ScreenInput {

// Raises the window, gives it the keyboard and waits until it has it.
bool activate(QWidget& window);
// The settings window opened from the tray menu, in front with the
// keyboard; none (and a failure) when it did not come.
SettingsWindow* openSettings(RunningShell& running);
// Scrolls the page until the whole control is in sight, as a person does
// before clicking it; false when it never came whole into sight.
bool scrollIntoSight(QScrollArea& page, QWidget& control);
// Opens the camera page's advanced options with a click on "Erweitert";
// false when they did not open.
bool openAdvanced(XTestKeyboard& person, CameraDetailPage& page);
// Moves the pointer to the middle of `widget`, or to `at` inside it, and
// clicks the left button there.
void click(XTestKeyboard& person, const QWidget& widget);
void click(XTestKeyboard& person, const QWidget& widget, QPoint at);

// The shown top-level window of type T; none when none shows.
template <typename T>
T* shown()
{
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* window = qobject_cast<T*>(widget); window != nullptr && window->isVisible()) {
            return window;
        }
    }
    return nullptr;
}

} // namespace ScreenInput
