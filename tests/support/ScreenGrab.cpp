/*
 * Takes pictures of widgets once they have been exposed and had time to paint. On X11 the pixels
 * come from the screen itself; on other platforms the widget renders itself into an image, without
 * its frame or anything covering it.
 */
#include "ScreenGrab.h"

#include <QApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QTest>
#include <QWidget>
#include <QWindow>

namespace ScreenGrab {

void ensureApplication()
{
    if (QCoreApplication::instance() != nullptr) {
        return;
    }
    // QApplication keeps a reference to argc and uses argv for its whole life, so these must be
    // static rather than locals.
    static int argc = 1;
    static char name[] = "nevrel-tests";
    static char* argv[] = {name, nullptr};
    // Kept to the end of the process: destroying it among the static
    // destructors would tear down the X connection under later destructors.
    static QApplication* app = new QApplication(argc, argv);
    (void)app;
}

bool onX11()
{
    return QGuiApplication::platformName() == QLatin1String("xcb");
}

QImage grab(QWidget& window, int settleMs)
{
    if (!window.isVisible()) {
        window.show();
    }
    (void)QTest::qWaitForWindowExposed(&window, 5000);
    QTest::qWait(settleMs);
    QCoreApplication::processEvents();
    QScreen* screen = window.screen() != nullptr ? window.screen() : QGuiApplication::primaryScreen();
    if (screen == nullptr) {
        return {};
    }
    const QRect frame = window.frameGeometry();
    if (!onX11()) {
        return window.grab().toImage();
    }
    // Window geometry is in desktop coordinates, but the grab counts from the screen's corner: a
    // window at x 2000 on a screen starting at 1920 is grabbed from 80.
    const QRect onScreen = frame.translated(-screen->geometry().topLeft());
    return screen->grabWindow(0, onScreen.x(), onScreen.y(), onScreen.width(), onScreen.height()).toImage();
}

} // namespace ScreenGrab
