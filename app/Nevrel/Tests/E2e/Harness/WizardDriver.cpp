#include "WizardDriver.h"

#include "AppSession.h"

#include <QColor>

#include <algorithm>

namespace {

// The accent colour (light and dark look): a strong blue-violet.
bool isAccent(QRgb pixel)
{
    const int r = qRed(pixel), g = qGreen(pixel), b = qBlue(pixel);
    return b > 180 && b - r > 90 && b - g > 100 && r < 130;
}

bool isDark(QRgb pixel)
{
    return qRed(pixel) < 70 && qGreen(pixel) < 70 && qBlue(pixel) < 70;
}

// A dot of the step row: any colour clearly off the window's background.
bool isDot(QRgb pixel, QRgb background)
{
    return std::abs(qRed(pixel) - qRed(background)) + std::abs(qGreen(pixel) - qGreen(background)) +
               std::abs(qBlue(pixel) - qBlue(background)) >
           24;
}

} // namespace

WizardDriver::WizardDriver(AppSession& session, ScreenWindow window)
    : m_session(session)
    , m_window(window)
{
}

bool WizardDriver::isOpen() const
{
    return m_session.display().mappedWindow(title).has_value();
}

QImage WizardDriver::picture() const
{
    return m_session.grab(m_window);
}

template <typename Match>
QList<std::pair<int, int>> WizardDriver::runs(const QImage& picture, int y, int minLength, Match match)
{
    QList<std::pair<int, int>> found;
    int start = -1;
    for (int x = 0; x <= picture.width(); ++x) {
        const bool on = x < picture.width() && match(picture.pixel(x, y));
        if (on && start < 0)
            start = x;
        if (!on && start >= 0) {
            if (x - start >= minLength)
                found.append({start, x - 1});
            start = -1;
        }
    }
    return found;
}

std::optional<int> WizardDriver::step(const QImage& picture)
{
    if (picture.isNull())
        return std::nullopt;
    // The dots sit centred in the bottom margin: a row of at least five
    // small, evenly spaced marks, one of them in the accent colour.
    const QRgb background = picture.pixel(4, picture.height() - 4);
    for (int y = picture.height() - 40; y < picture.height() - 8; ++y) {
        const QList<std::pair<int, int>> dots =
            runs(picture, y, 3, [background](QRgb pixel) { return isDot(pixel, background); });
        if (dots.size() < 5 || dots.size() > 12)
            continue;
        bool small = true;
        for (const auto& [from, to] : dots)
            small = small && to - from <= 10;
        if (!small)
            continue;
        for (int i = 0; i < dots.size(); ++i) {
            const int centre = (dots[i].first + dots[i].second) / 2;
            if (isAccent(picture.pixel(centre, y)))
                return i;
        }
    }
    return std::nullopt;
}

bool WizardDriver::waitForStep(int wanted, const QString& name, int timeoutMs)
{
    QImage now;
    const bool reached = m_session.waitFor(
        [&] {
            now = picture();
            return step(now) == wanted;
        },
        timeoutMs);
    AppSession::saveScreenshot(now, name);
    return reached;
}

std::optional<QPoint> WizardDriver::primaryButton(const QImage& picture)
{
    // The button row lies above the dots, in the last quarter.
    for (int y = picture.height() - 30; y > picture.height() * 3 / 4; --y) {
        const QList<std::pair<int, int>> found = runs(picture, y, 60, isAccent);
        if (found.size() != 1)
            continue;
        // Its lowest line found; the middle lies halfway up to its top.
        const int x = (found[0].first + found[0].second) / 2;
        int top = y;
        while (top > 0 && isAccent(picture.pixel(x, top - 1)))
            --top;
        return QPoint(x, (top + y) / 2);
    }
    return std::nullopt;
}

QList<QPoint> WizardDriver::bottomButtons(const QImage& picture)
{
    const std::optional<QPoint> primary = primaryButton(picture);
    if (!primary)
        return {};
    // Every button of the row has an outline or fill off the background on
    // its top and bottom lines, near the accent button's.
    const QRgb background = picture.pixel(4, picture.height() - 4);
    QList<QPoint> buttons;
    for (int y = primary->y() + 20; y > primary->y() - 20 && y > 0; --y) {
        QList<QPoint> found;
        for (const auto& [from, to] :
             runs(picture, y, 40, [background](QRgb pixel) { return isDot(pixel, background); }))
            found.append(QPoint((from + to) / 2, primary->y()));
        if (found.size() > buttons.size())
            buttons = found;
    }
    return buttons;
}

QList<QPoint> WizardDriver::cameraTiles(const QImage& picture)
{
    QList<QPoint> best;
    for (int y = picture.height() / 5; y < picture.height() * 3 / 4; y += 2) {
        QList<QPoint> tiles;
        for (const auto& [from, to] : runs(picture, y, 50, isDark))
            tiles.append(QPoint((from + to) / 2, y));
        if (tiles.size() > best.size())
            best = tiles;
    }
    return best;
}

QList<QPoint> WizardDriver::onChips(const QImage& picture)
{
    QList<QPoint> chips;
    bool inRow = false;
    for (int y = picture.height() / 4; y < picture.height() * 3 / 4; ++y) {
        // A row ends at the first line without any accent; the lines through
        // the chips' white text still show accent beside the letters.
        if (runs(picture, y, 3, isAccent).isEmpty()) {
            inRow = false;
            continue;
        }
        if (inRow || runs(picture, y, 30, isAccent).isEmpty())
            continue;
        inRow = true;
        // The first line of a row of chips, taken a few pixels lower (the
        // pill's middle).
        const int middle = y + 8;
        for (const auto& [from, to] : runs(picture, middle, 30, isAccent))
            chips.append(QPoint((from + to) / 2, middle));
    }
    return chips;
}

bool WizardDriver::click(QPoint inWindow) const
{
    return m_session.display().click(m_window.frame.topLeft() + inWindow);
}

bool WizardDriver::clickPrimary() const
{
    const std::optional<QPoint> button = primaryButton(picture());
    return button && click(*button);
}

bool WizardDriver::leavePage()
{
    const QImage before = picture();
    const std::optional<int> stepBefore = step(before);
    const QList<ScreenWindow> windowsBefore = m_session.display().mappedWindows();
    auto movedOn = [&] { return !isOpen() || step(picture()) != stepBefore; };
    auto foreignWindow = [&]() -> std::optional<ScreenWindow> {
        for (const ScreenWindow& window : m_session.display().mappedWindows()) {
            const bool known = std::any_of(windowsBefore.begin(), windowsBefore.end(),
                                           [&](const ScreenWindow& old) { return old.id == window.id; });
            if (!known && !window.isPanel())
                return window;
        }
        return std::nullopt;
    };
    if (!clickPrimary())
        return false;
    std::optional<ScreenWindow> opened;
    m_session.waitFor([&] {
        opened = foreignWindow();
        return movedOn() || opened.has_value();
    });
    if (movedOn())
        return true;
    if (!opened)
        return false;
    // The accent button opened a window (an import's file dialog): closed
    // again, and the button beside it taken instead.
    m_session.display().focus(opened->id);
    m_session.display().keys({QStringLiteral("Escape")});
    if (!m_session.waitFor([&] { return !foreignWindow().has_value(); }))
        return false;
    const QList<QPoint> buttons = bottomButtons(picture());
    const std::optional<QPoint> primary = primaryButton(picture());
    if (!primary || buttons.size() < 2)
        return false;
    QPoint beside = buttons.first();
    for (const QPoint& button : buttons) {
        if (button.x() < primary->x() - 20)
            beside = button;
    }
    return click(beside) && m_session.waitFor(movedOn);
}

bool WizardDriver::press(const QStringList& keys) const
{
    return m_session.display().focus(m_window.id) && m_session.display().keys(keys);
}

bool WizardDriver::type(const QString& text) const
{
    return m_session.display().focus(m_window.id) && m_session.display().type(text);
}
