#include "Platform/X11DesktopWindow.h"
#include "Views/Common/Theme.h"
#include "Views/Common/Tokens.h"
#include "Views/Tray/StatusPanel.h"

#include "ScreenGrab.h"
#include "TestEventLoop.h"

#include <QGuiApplication>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <algorithm>

TEST(StatusPanelScreens, ThePanelIsARoundedCardWithItsSections)
{
    ScreenGrab::ensureApplication();
    for (const bool dark : {false, true}) {
        StatusPanel panel;
        StatusPanelState state;
        state.dark = dark;
        state.chip =
            StatusPanelModel::chip(true, ConnectionStatus::connected, false, ConnectionStatus::disconnected, true);
        state.events = {{QStringLiteral("Klingeln"), QStringLiteral("Haustür"), QStringLiteral("vor 1 Min."), QImage(),
                         QUuid::createUuid()},
                        {QStringLiteral("Person"), QStringLiteral("Einfahrt"), QStringLiteral("11:52"), QImage(),
                         QUuid::createUuid()}};
        state.showMuteSection = true;
        state.mutes = {{QStringLiteral("Garten"), QStringLiteral("bis 13:10"), QUuid::createUuid()}};
        state.muteShortLabel = QStringLiteral("15 Min.");
        state.muteLongLabel = QStringLiteral("1 Std.");
        state.version = QStringLiteral("Version 3.1.1");
        panel.setState(state);
        panel.move(200, 100);
        const QImage shot = ScreenGrab::grab(panel);
        ScreenGrab::save(shot, dark ? QStringLiteral("status-panel-dark") : QStringLiteral("status-panel-light"));
        ASSERT_EQ(shot.width(), 338);
        // The card's body in the window colour (beside the mute-all buttons),
        // the chip in its green.
        const auto buttons = panel.findChildren<QPushButton*>();
        const auto longMute = std::find_if(buttons.begin(), buttons.end(),
                                           [](const QPushButton* b) { return b->text() == QStringLiteral("1 Std."); });
        ASSERT_NE(longMute, buttons.end());
        const QRect beside((*longMute)->mapTo(&panel, QPoint((*longMute)->width() + 10, 0)),
                           QSize(100, (*longMute)->height()));
        EXPECT_GT(ScreenGrab::shareNear(shot, beside, Theme::color(Tokens::win, dark), 6), 0.6);
        // The mute-all buttons in the kit's soft look: the soft accent.
        const QRect button((*longMute)->mapTo(&panel, QPoint(0, 0)), (*longMute)->size());
        EXPECT_GT(ScreenGrab::shareNear(shot, button, Theme::color(Tokens::accSoft, dark), 4), 0.6);
        EXPECT_GT(ScreenGrab::shareNear(shot, QRect(200, 10, 130, 30), Theme::color(Tokens::okBg, dark), 6), 0.1);
        // The striped thumbnails are drawn.
        EXPECT_GT(ScreenGrab::shareNear(shot, QRect(14, 40, 54, 80), Theme::color(Tokens::stripeA, false), 4), 0.1);
    }
}

namespace {

// A connected panel with its mute-all buttons and nothing else.
StatusPanelState connectedState(bool dark)
{
    StatusPanelState state;
    state.dark = dark;
    state.chip = StatusPanelModel::chip(true, ConnectionStatus::connected, false, ConnectionStatus::disconnected, true);
    state.muteShortLabel = QStringLiteral("15 Min.");
    state.muteLongLabel = QStringLiteral("1 Std.");
    return state;
}

} // namespace

// Without a tray the panel offers the menu's cameras and set-up, and its
// last line says how to open it again: in the muted colour, wrapped inside
// the card.
TEST(StatusPanelScreens, WithoutATrayThePanelSaysHowToOpenItAgain)
{
    ScreenGrab::ensureApplication();
    for (const bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        StatusPanel panel;
        StatusPanelState state = connectedState(dark);
        state.version = QStringLiteral("Version 3.1.1");
        state.cameras = {{QStringLiteral("Haustür"), QUuid::createUuid(), true}};
        state.showsSetup = true;
        state.showsReopenHint = true;
        panel.setState(state);
        panel.move(200, 100);
        const QImage shot = ScreenGrab::grab(panel);
        ScreenGrab::save(shot, dark ? QStringLiteral("status-panel-without-tray-dark")
                                    : QStringLiteral("status-panel-without-tray-light"));
        const auto* hint = panel.findChild<QLabel*>(QStringLiteral("reopenHint"));
        ASSERT_NE(hint, nullptr);
        EXPECT_EQ(hint->text(), StatusPanel::reopenHint.toString());
        const QRect area(hint->mapTo(&panel, QPoint(0, 0)), hint->size());
        // Whole, inside the card's margins, and below everything else.
        EXPECT_TRUE(QRect(QPoint(0, 0), shot.size()).adjusted(10, 10, -10, -10).contains(area));
        EXPECT_GE(hint->height(), hint->heightForWidth(hint->width()));
        for (const QWidget* other : panel.findChildren<QPushButton*>())
            EXPECT_LE(other->mapTo(&panel, QPoint(0, other->height())).y(), area.top());
        // Its letters in the muted colour on the card's ground.
        EXPECT_GT(ScreenGrab::shareNear(shot, area, Theme::color(Tokens::muted, dark), 40), 0.02);
        EXPECT_GT(ScreenGrab::shareNear(shot, area, Theme::color(Tokens::win, dark), 6), 0.5);
        const ScreenGrab::Ink ink = ScreenGrab::ink(shot, area);
        EXPECT_GT(ink.pixels, 10);
        EXPECT_TRUE(ScreenGrab::nearColour(ink.colour, Theme::color(Tokens::muted, dark), 8))
            << ink.colour.name().toStdString();
    }
}

// A build without an update source says so in the version block: the whole
// sentence inside the card, wrapped, in the muted colour, and nothing to press.
TEST(StatusPanelScreens, ALineWithoutAnUpdateSourceIsWholeInsideTheCard)
{
    ScreenGrab::ensureApplication();
    for (const bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        StatusPanel panel;
        StatusPanelState state = connectedState(dark);
        state.version = QStringLiteral("Version: 3.1.1");
        const QString sentence = QStringLiteral("Updates sind in dieser Version nicht eingerichtet");
        state.updateTitle = sentence;
        state.updateEnabled = false;
        panel.setState(state);
        panel.move(200, 100);
        const QImage shot = ScreenGrab::grab(panel);
        ScreenGrab::save(shot, dark ? QStringLiteral("status-panel-no-updates-dark")
                                    : QStringLiteral("status-panel-no-updates-light"));
        for (const QPushButton* button : panel.findChildren<QPushButton*>())
            EXPECT_NE(button->text(), sentence);
        const auto* line = panel.findChild<QLabel*>(QStringLiteral("updateLine"));
        ASSERT_NE(line, nullptr);
        EXPECT_EQ(line->text(), sentence);
        const QRect area(line->mapTo(&panel, QPoint(0, 0)), line->size());
        EXPECT_TRUE(QRect(QPoint(0, 0), shot.size()).adjusted(10, 10, -10, -10).contains(area));
        EXPECT_GE(line->height(), line->heightForWidth(line->width()));
        const ScreenGrab::Ink ink = ScreenGrab::ink(shot, area);
        EXPECT_GT(ink.pixels, 10);
        EXPECT_TRUE(ScreenGrab::nearColour(ink.colour, Theme::color(Tokens::muted, dark), 8))
            << ink.colour.name().toStdString();
    }
}

namespace {

// The four corner pixels of a grab of `size`.
QList<QPoint> corners(const QSize& size)
{
    return {QPoint(0, 0), QPoint(size.width() - 1, 0), QPoint(0, size.height() - 1),
            QPoint(size.width() - 1, size.height() - 1)};
}

StatusPanelState smallState(bool dark)
{
    StatusPanelState state;
    state.dark = dark;
    state.chip =
        StatusPanelModel::chip(false, ConnectionStatus::disconnected, false, ConnectionStatus::disconnected, false);
    state.muteShortLabel = QStringLiteral("15 Min.");
    state.muteLongLabel = QStringLiteral("1 Std.");
    state.version = QStringLiteral("Version 3.1.1");
    return state;
}

} // namespace

TEST(StatusPanelScreens, WithoutACompositorThePanelIsASquareInItsOwnColours)
{
    ScreenGrab::ensureApplication();
    const auto desktop = X11DesktopWindow::create();
    ASSERT_TRUE(desktop);
    ASSERT_FALSE(desktop->compositorActive()) << "the test's X server runs no compositor";
    for (const bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        StatusPanel panel(desktop->compositorActive());
        EXPECT_FALSE(panel.hasRoundedCorners());
        panel.setState(smallState(dark));
        panel.move(300, 200);
        const QImage shot = ScreenGrab::grab(panel);
        ScreenGrab::save(shot, dark ? QStringLiteral("status-panel-square-dark")
                                    : QStringLiteral("status-panel-square-light"));
        ASSERT_EQ(shot.width(), 338);
        const QColor border = Theme::color(Tokens::mainBorder, dark);
        const QColor ground = Theme::color(Tokens::win, dark);
        for (const QPoint corner : corners(shot.size())) {
            SCOPED_TRACE(corner.x() * 10000 + corner.y());
            // The border runs through the corner; just inside it, the panel's ground.
            EXPECT_EQ(ScreenGrab::shareNear(shot, QRect(corner, QSize(1, 1)), border, 24), 1.0);
            const QPoint inside(corner.x() == 0 ? 3 : corner.x() - 3, corner.y() == 0 ? 3 : corner.y() - 3);
            EXPECT_EQ(ScreenGrab::shareNear(shot, QRect(inside, QSize(1, 1)), ground, 6), 1.0);
            EXPECT_EQ(ScreenGrab::shareNear(shot, QRect(corner, QSize(1, 1)), Qt::black, 30), 0.0);
        }
    }
}

TEST(StatusPanelScreens, UnderACompositorTheRoundedCornersShowWhatLiesBehind)
{
    ScreenGrab::ensureApplication();
    const QString compositor = QStandardPaths::findExecutable(QStringLiteral("xcompmgr"));
    if (compositor.isEmpty()) {
        GTEST_SKIP() << "xcompmgr is not installed";
    }
    const auto desktop = X11DesktopWindow::create();
    ASSERT_TRUE(desktop);
    QProcess manager;
    manager.start(compositor, {QStringLiteral("-n")});
    ASSERT_TRUE(manager.waitForStarted());
    ASSERT_TRUE(TestEventLoop::waitUntil([&] { return desktop->compositorActive(); }));

    StatusPanel panel(desktop->compositorActive());
    EXPECT_TRUE(panel.hasRoundedCorners());
    panel.setState(smallState(false));
    const QPoint at(300, 200);
    panel.move(at);
    const QImage shot = ScreenGrab::grab(panel, 400);
    ScreenGrab::save(shot, QStringLiteral("status-panel-composited"));
    constexpr int margin = 4;
    const QRect around = QRect(at, shot.size()).adjusted(-margin, -margin, margin, margin);
    const QImage screen = QGuiApplication::primaryScreen()
                              ->grabWindow(0, around.x(), around.y(), around.width(), around.height())
                              .toImage();
    panel.hide();
    manager.terminate();
    manager.waitForFinished(3000);

    const QColor ground = Theme::color(Tokens::win, false);
    for (const QPoint corner : corners(shot.size())) {
        SCOPED_TRACE(corner.x() * 10000 + corner.y());
        // The corner pixel shows the desktop: the same as further out on its row.
        const QPoint onScreen = corner + QPoint(margin, margin);
        const QPoint outside = onScreen + QPoint(corner.x() == 0 ? -margin : margin, 0);
        EXPECT_EQ(screen.pixelColor(onScreen), screen.pixelColor(outside));
        EXPECT_EQ(ScreenGrab::shareNear(shot, QRect(corner, QSize(1, 1)), ground, 6), 0.0);
    }
    // Inside the rounding, the panel's ground.
    EXPECT_GT(ScreenGrab::shareNear(shot, QRect(40, shot.height() - 10, 60, 4), ground, 6), 0.9);
}

namespace {

// The columns (x) of `area` in which some pixel stands out from the card's
// ground, left to right.
QList<int> inkColumns(const QImage& shot, const QRect& area, const QColor& ground)
{
    QList<int> columns;
    for (int x = area.left(); x <= area.right(); ++x) {
        for (int y = area.top(); y <= area.bottom(); ++y) {
            if (!ScreenGrab::nearColour(shot.pixelColor(x, y), ground, 40)) {
                columns.append(x);
                break;
            }
        }
    }
    return columns;
}

} // namespace

// Texts longer than their room: an event's kind that says why something
// failed wraps whole inside its row, clear of its time; its camera line ends
// in "…" and reads whole in the row's tooltip; a wrapped reason keeps its
// closing "…" with the word before it.
TEST(StatusPanelScreens, LongTextsStayReadableInsideTheCard)
{
    ScreenGrab::ensureApplication();
    const QString failedAction = QStringLiteral("„Tor“ fehlgeschlagen – Verbindung abgelehnt von 127.0.0.1.");
    const QString failedImport = QStringLiteral("„kaputt.mp3“ nicht hinzugefügt – Die Ansage konnte nicht gelesen "
                                                "werden (ungültige Angaben oder Daten).");
    const QString camera = QStringLiteral("Einfahrt hinten beim Gartentor neben der Garage");
    const QStringList reasons{
        QStringLiteral("Der API-Schlüssel wurde abgelehnt. Abhilfe: Einstellungen › Allgemein › API-Schlüssel › "
                       "Ersetzen …"),
        StatusPanelModel::confirmCertificateText,
    };
    for (const bool dark : {false, true}) {
        for (const QString& reason : reasons) {
            SCOPED_TRACE((dark ? "dark: " : "light: ") + reason.toStdString());
            StatusPanel panel;
            StatusPanelState state = connectedState(dark);
            state.version = QStringLiteral("Version 3.1.1");
            state.connectionHint = reason;
            state.events = {
                {failedAction, camera, QStringLiteral("vor 12 Min."), QImage(), QUuid::createUuid()},
                {failedImport, camera, QStringLiteral("vor 14 Min."), QImage(), QUuid::createUuid()},
            };
            panel.setState(state);
            panel.move(200, 100);
            const QImage shot = ScreenGrab::grab(panel);
            ScreenGrab::save(shot, QStringLiteral("status-panel-long-texts-%1-%2")
                                       .arg(dark ? QStringLiteral("dark") : QStringLiteral("light"))
                                       .arg(reasons.indexOf(reason)));
            const QColor ground = Theme::color(Tokens::win, dark);
            const QRect inside = QRect(QPoint(0, 0), shot.size()).adjusted(10, 10, -10, -10);

            const auto labels = panel.findChildren<QLabel*>();
            const auto labelWith = [&](const QString& text) -> const QLabel* {
                const auto found =
                    std::find_if(labels.begin(), labels.end(), [&](const QLabel* l) { return l->text() == text; });
                return found == labels.end() ? nullptr : *found;
            };
            const auto area = [&](const QWidget* widget) {
                return QRect(widget->mapTo(&panel, QPoint(0, 0)), widget->size());
            };
            for (const auto& [text, timeText] : {std::pair{failedAction, QStringLiteral("vor 12 Min.")},
                                                 std::pair{failedImport, QStringLiteral("vor 14 Min.")}}) {
                SCOPED_TRACE(text.toStdString());
                const QLabel* kind = labelWith(text);
                const QLabel* time = labelWith(timeText);
                ASSERT_NE(kind, nullptr);
                ASSERT_NE(time, nullptr);
                const auto* row = qobject_cast<const QPushButton*>(kind->parentWidget());
                ASSERT_NE(row, nullptr);
                EXPECT_TRUE(row->toolTip().contains(text)) << row->toolTip().toStdString();
                const QRect kindArea = area(kind);
                const QRect timeArea = area(time);
                const QRect rowArea = area(row);

                // The kind wraps over the lines it needs, all of them in its
                // row and inside the card, every line with ink.
                const QFontMetrics kindMetrics = kind->fontMetrics();
                ASSERT_GT(kindMetrics.horizontalAdvance(text), kindArea.width())
                    << "the case is meant not to fit on one line";
                EXPECT_TRUE(kind->wordWrap()) << "the kind is cut, not wrapped";
                // As the label lays its words out.
                const int needed = kind->heightForWidth(kindArea.width());
                EXPECT_GE(needed, 2 * kindMetrics.lineSpacing());
                EXPECT_GE(kindArea.height(), needed) << "the kind's lines do not all show";
                EXPECT_TRUE(rowArea.contains(kindArea));
                EXPECT_TRUE(inside.contains(rowArea));
                const int lines = needed / kindMetrics.lineSpacing();
                for (int line = 0; line < lines; ++line) {
                    const int top = kindArea.top() + line * kindMetrics.lineSpacing();
                    EXPECT_FALSE(
                        inkColumns(shot, QRect(kindArea.left(), top, kindArea.width(), kindMetrics.ascent()), ground)
                            .isEmpty())
                        << "line " << line << " of the kind is empty";
                }
                // Clear of the time.
                const QList<int> kindInk = inkColumns(shot, kindArea, ground);
                const QList<int> timeInk = inkColumns(shot, timeArea, ground);
                ASSERT_FALSE(kindInk.isEmpty());
                ASSERT_FALSE(timeInk.isEmpty());
                EXPECT_GE(timeInk.constFirst() - kindInk.constLast(), 8) << "the event's kind runs into its time";

                // The camera line under it ends in "…": the last letter's
                // room has ink only in the dots on the baseline, where a word
                // cut short has letters.
                const QLabel* cameraLine = nullptr;
                for (const QLabel* candidate : row->findChildren<QLabel*>()) {
                    if (candidate->text() == camera)
                        cameraLine = candidate;
                }
                ASSERT_NE(cameraLine, nullptr);
                const QRect cameraArea = area(cameraLine);
                EXPECT_GE(cameraArea.top(), kindArea.bottom()) << "the camera line lies over the kind";
                EXPECT_TRUE(rowArea.contains(cameraArea));
                const QList<int> cameraInk = inkColumns(shot, cameraArea, ground);
                ASSERT_FALSE(cameraInk.isEmpty());
                EXPECT_GE(timeInk.constFirst() - cameraInk.constLast(), 8) << "the camera line runs into the time";
                const QFontMetrics cameraMetrics = cameraLine->fontMetrics();
                const int cameraBaseline =
                    cameraArea.top() + (cameraArea.height() - cameraMetrics.height()) / 2 + cameraMetrics.ascent();
                const int dots = cameraMetrics.horizontalAdvance(QStringLiteral("…")) - 2;
                EXPECT_TRUE(inkColumns(shot,
                                       QRect(QPoint(cameraInk.constLast() - dots, cameraArea.top()),
                                             QPoint(cameraInk.constLast(), cameraBaseline - 4)),
                                       ground)
                                .isEmpty())
                    << "the camera line is cut without \"…\"";
            }

            // The reason: no line of it holds the ellipsis alone.
            const auto* hint = panel.findChild<QLabel*>(QStringLiteral("connectionHint"));
            ASSERT_NE(hint, nullptr);
            const QRect hintArea(hint->mapTo(&panel, QPoint(0, 0)), hint->size());
            const QFontMetrics metrics = hint->fontMetrics();
            const int lines = qRound(double(hintArea.height()) / metrics.lineSpacing());
            ASSERT_GE(lines, 2) << "the reason is wrapped";
            // Just above the last line's baseline, where the dots of "…"
            // and every letter have ink.
            const int baseline = hintArea.top() + (lines - 1) * metrics.lineSpacing() + metrics.ascent();
            const QList<int> lastLine = inkColumns(shot, QRect(hintArea.left(), baseline - 3, hintArea.width(), 3),
                                                   Theme::color(Tokens::win, dark));
            ASSERT_FALSE(lastLine.isEmpty());
            EXPECT_GT(lastLine.constLast() - lastLine.constFirst(), 3 * metrics.horizontalAdvance(QStringLiteral("…")))
                << "the last line holds the ellipsis alone";
            EXPECT_TRUE(QRect(QPoint(0, 0), shot.size()).adjusted(10, 10, -10, -10).contains(hintArea));
        }
    }
}
