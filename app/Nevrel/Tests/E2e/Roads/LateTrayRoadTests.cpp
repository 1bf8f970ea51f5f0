// The real application started before the desktop's tray, as happens when
// it starts with the session: its status panel first says that there is no
// icon and carries the menu's entries; once a tray holds the icon, the panel
// no longer says so; when the tray goes again, the program is reached by
// starting it again, and the panel says so once more.

#include "DesktopRoad.h"
#include "ReadRoadTest.h"
#include "RoadSandbox.h"

#include <QJsonArray>

#include <gtest/gtest.h>

namespace {

const QString noIcon =
    QStringLiteral("Kein Symbol im Infobereich: Starte Nevrel einfach noch einmal, dann öffnet sich diese Übersicht "
                   "wieder.");
// The tray menu's entry that the panel carries without a tray.
const QString setUp = QStringLiteral("Einrichtung …");
const QString settingsEntry = QStringLiteral("Einstellungen …");

class LateTrayRoadTest : public ReadRoadTest {
protected:
    void startRoad() override
    {
        QString error;
        ASSERT_TRUE(sandbox.start({.windowManager = true}, &error)) << error.toStdString();
        ASSERT_TRUE(sandbox.seedAndLaunch(sandbox.configured(QJsonArray()), &error, ScreenReader::environment()))
            << error.toStdString();
    }

    static bool says(const QList<AccessibleNode>& nodes, const QString& name) { return DesktopRoad::says(nodes, name); }
};

TEST_F(LateTrayRoadTest, ThePanelFollowsTheTrayThatComesAfterTheProgramAndGoesAgain)
{
    const ScreenReader& reader = road.reader();
    QList<AccessibleNode> seen;
    // No tray yet: the panel of the start says how to reach the program.
    ASSERT_TRUE(reader.waitUntil([](const QList<AccessibleNode>& nodes) { return says(nodes, noIcon); }, &seen))
        << "the panel of a start without a tray shows:" << ScreenReader::describe(seen).toStdString();
    EXPECT_TRUE(says(seen, setUp)) << ScreenReader::describe(seen).toStdString();

    // The desktop's tray comes: the icon shows there.
    QString error;
    ASSERT_TRUE(session.sandbox().startTrayHost(&error)) << error.toStdString();
    ASSERT_TRUE(session.waitFor([&] { return session.display().trayHostRunning(); }))
        << "the tray did not take the screen's tray";
    ASSERT_TRUE(session.waitFor([&] { return reader.trayIcon(DesktopRoad::trayClass).has_value(); }))
        << "no icon in the tray that came" << session.diagnostics().toStdString();
    // The panel still open from the start no longer says there is no icon.
    EXPECT_TRUE(reader.waitUntil(
        [](const QList<AccessibleNode>& nodes) { return !says(nodes, noIcon) && !says(nodes, setUp); }, &seen))
        << "with the icon in the tray the program shows:" << ScreenReader::describe(seen).toStdString();

    // Opened with the icon, the panel is the one of a desktop with a tray.
    const auto panelOpen = [&] {
        return reader.waitUntil([](const QList<AccessibleNode>& nodes) { return says(nodes, settingsEntry); }, &seen,
                                5000);
    };
    ASSERT_TRUE(session.waitFor([&] {
        if (panelOpen())
            return true;
        QString ignored;
        return road.openPanel(&ignored) && panelOpen();
    })) << "the icon opened no panel:"
        << ScreenReader::describe(seen).toStdString();
    AppSession::saveScreenshot(session.display().grab(QRect(0, 0, 1920, 1080)), QStringLiteral("late-tray-panel"));
    EXPECT_FALSE(says(seen, noIcon)) << ScreenReader::describe(seen).toStdString();
    EXPECT_FALSE(says(seen, setUp)) << ScreenReader::describe(seen).toStdString();

    // A click elsewhere closes it; then the tray goes.
    ASSERT_TRUE(session.display().click(QPoint(960, 600)));
    ASSERT_TRUE(reader.waitUntil([](const QList<AccessibleNode>& nodes) { return !says(nodes, settingsEntry); }))
        << "the panel stayed open";
    session.sandbox().stopTrayHost();
    ASSERT_TRUE(session.waitFor([&] { return !session.display().trayHostRunning(); })) << "the tray did not go";

    // Without the icon the program is reached by starting it again: its
    // panel carries the menu and says so again.
    ASSERT_TRUE(session.startAgain(&error)) << error.toStdString();
    EXPECT_TRUE(reader.waitUntil(
        [](const QList<AccessibleNode>& nodes) { return says(nodes, noIcon) && says(nodes, setUp); }, &seen))
        << "the panel of another start after the tray went shows:" << ScreenReader::describe(seen).toStdString();
    EXPECT_TRUE(session.app().isRunning()) << session.diagnostics().toStdString();
}

} // namespace
