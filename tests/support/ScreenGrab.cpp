#include "ScreenGrab.h"

#include <QApplication>
#include <QDir>
#include <QGuiApplication>
#include <QScreen>
#include <QSet>
#include <QTest>
#include <QWidget>
#include <QWindow>

#include <cstdlib>

namespace ScreenGrab {

void ensureApplication()
{
    if (QCoreApplication::instance() != nullptr) {
        return;
    }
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
    const QRect onScreen = frame.translated(-screen->geometry().topLeft());
    return screen->grabWindow(0, onScreen.x(), onScreen.y(), onScreen.width(), onScreen.height()).toImage();
}

QString save(const QImage& image, const QString& name)
{
    const char* configured = std::getenv("NEVREL_SCREENSHOT_DIR");
    const QString dir = configured != nullptr && *configured != '\0'
                            ? QString::fromLocal8Bit(configured)
                            : QDir::current().filePath(QStringLiteral("screenshots"));
    QDir().mkpath(dir);
    const QString path = QDir(dir).filePath(name + QStringLiteral(".png"));
    image.save(path);
    return path;
}

double shareNear(const QImage& image, const QRect& area, const QColor& colour, int tolerance)
{
    const QRect clipped = area.intersected(image.rect());
    if (clipped.isEmpty()) {
        return 0.0;
    }
    qint64 near = 0;
    for (int y = clipped.top(); y <= clipped.bottom(); ++y) {
        for (int x = clipped.left(); x <= clipped.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (std::abs(c.red() - colour.red()) <= tolerance && std::abs(c.green() - colour.green()) <= tolerance &&
                std::abs(c.blue() - colour.blue()) <= tolerance) {
                ++near;
            }
        }
    }
    return double(near) / double(qint64(clipped.width()) * clipped.height());
}

int distinctColours(const QImage& image, const QRect& area)
{
    const QRect clipped = area.intersected(image.rect());
    QSet<QRgb> seen;
    for (int y = clipped.top(); y <= clipped.bottom(); ++y) {
        for (int x = clipped.left(); x <= clipped.right(); ++x) {
            seen.insert(image.pixel(x, y) | 0xff000000u);
        }
    }
    return int(seen.size());
}

} // namespace ScreenGrab
