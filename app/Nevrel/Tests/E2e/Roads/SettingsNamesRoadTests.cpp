// The settings window of the real program as a screen reader reads it: the
// announcements of "Ton" are a list of its announcements whose play buttons
// say which announcement they play, each "Ändern" of the popup buttons says
// which button it changes, and the import's file dialog is titled by what
// it opens.

#include "CameraEntry.h"
#include "DesktopRoad.h"
#include "ReadRoadTest.h"
#include "RoadSandbox.h"
#include "ScreenReader.h"

#include <QJsonArray>

#include <algorithm>
#include <cstdlib>
#include <optional>

#include <gtest/gtest.h>

namespace {

// The first node of that role and name.
std::optional<AccessibleNode> node(const QList<AccessibleNode>& nodes, const QString& role, const QString& name)
{
    // Role and name must both match exactly, so asking for "Probehören" does not find a button
    // read as "Probehören: Gong". When several nodes match, the first in list order wins.
    const auto found = std::find_if(nodes.cbegin(), nodes.cend(),
                                    [&](const AccessibleNode& each) { return each.role == role && each.name == name; });
    // The node is copied out, so the result stays usable after `nodes` is gone. No match gives an
    // empty optional, which callers must test before they dereference it.
    return found == nodes.cend() ? std::nullopt : std::optional<AccessibleNode>(*found);
}

// The names of the push buttons whose name begins with `start`, quoted.
QStringList named(const QList<AccessibleNode>& nodes, const QString& start)
{
    QStringList names;
    for (const AccessibleNode& each : nodes) {
        // A prefix match takes in the bare word as well as the full names, so a failure message
        // shows the unnamed buttons beside the named ones.
        if (each.role == QLatin1String("push button") && each.name.startsWith(start))
            names.append(QStringLiteral("\"%1\"").arg(each.name));
    }
    return names;
}

// A console with the garden camera, whose entry has two popup buttons, and
// the program's settings window open.
class SettingsNamesRoadTest : public ReadRoadTest {
protected:
    void startRoad() override
    {
        QString error;
        ASSERT_TRUE(sandbox.start({.cameras = {RoadSandbox::garden}, .windowManager = true, .trayHost = true}, &error))
            << error.toStdString();
        WebhookMapping garden =
            CameraEntry::forCamera(QStringLiteral("cam-garden"), QStringLiteral("Garten"), {TriggerKind::motion});
        // The actions come from the same `buttons` list that the popup button test walks, so a
        // title added there is both set up and checked. They must be in the entry before it is
        // stored and seeded below.
        for (const QString& title : buttons) {
            CameraAction action;
            action.title = title;
            action.url = QStringLiteral("https://127.0.0.1:9/") + title.toLower();
            garden.actions.append(action);
        }
        ASSERT_TRUE(sandbox.seedAndLaunch(sandbox.configured(QJsonArray{CameraEntry::stored(garden)}), &error,
                                          ScreenReader::environment()))
            << error.toStdString();
        ASSERT_TRUE(road.openPanel(&error)) << error.toStdString();
        // The button is pressed in the panel, so the panel has to be open first. A fatal failure
        // inside `press` returns from `press` alone; the macro around it ends this method too.
        ASSERT_NO_FATAL_FAILURE(press(QStringLiteral("Einstellungen …")));
    }

    inline static const QStringList buttons{QStringLiteral("Licht"), QStringLiteral("Tor")};
};

TEST_F(SettingsNamesRoadTest, TheAnnouncementsAreAListWhosePlayButtonsNameTheirAnnouncement)
{
    const ScreenReader& reader = road.reader();
    ASSERT_NO_FATAL_FAILURE(press(QStringLiteral("Ton"), QStringLiteral("push button")));
    // The library every profile starts with.
    const QStringList announcements{QStringLiteral("Gong"), QStringLiteral("Bin gleich da"),
                                    QStringLiteral("Paket bitte abstellen")};
    // Read once every row and its play button show.
    QList<AccessibleNode> seen;
    // All checks below work on `seen`, so the positions they compare come from one reading and not
    // from two moments of a changing window.
    const bool read = reader.waitUntil(
        [&](const QList<AccessibleNode>& nodes) {
            // Counted by prefix, so buttons that say just "Probehören" end the wait too. Three
            // such buttons give 3 >= 3, and the expectations below then tell what is wrong with
            // their names instead of the wait running out.
            const auto plays = std::count_if(nodes.cbegin(), nodes.cend(), [](const AccessibleNode& each) {
                return each.role == QLatin1String("push button") && each.name.startsWith(QStringLiteral("Probehören"));
            });
            return plays >= announcements.size() &&
                   std::all_of(announcements.cbegin(), announcements.cend(),
                               [&](const QString& name) { return DesktopRoad::says(nodes, name); });
        },
        &seen);
    const QString shown = ScreenReader::describe(seen);
    ASSERT_TRUE(read) << "the library's rows did not show:" << shown.toStdString();

    const std::optional<AccessibleNode> list =
        node(seen, QStringLiteral("list"), QStringLiteral("Ansagen für „Ansage abspielen“"));
    // Not fatal, so the rows and their buttons are still checked without a list; the test of
    // `list` in the loop keeps it from being dereferenced when empty.
    EXPECT_TRUE(list.has_value()) << "no list named by the library's heading:" << shown.toStdString();
    for (const QString& name : announcements) {
        SCOPED_TRACE(name.toStdString());
        const std::optional<AccessibleNode> row = node(seen, QStringLiteral("list item"), name);
        EXPECT_TRUE(row.has_value()) << "the row is no list item";
        if (row && list) {
            // Whether a row belongs to the list is judged by position: its rectangle must lie
            // wholly inside the list's, and shared edges count as inside.
            EXPECT_TRUE(list->extents.contains(row->extents)) << "the row lies outside the list";
        }
        const std::optional<AccessibleNode> play =
            node(seen, QStringLiteral("push button"), QStringLiteral("Probehören: ") + name);
        EXPECT_TRUE(play.has_value()) << "no play button says it plays this announcement";
        if (row && play) {
            // This catches swapped names: a button read as "Probehören: Gong" that sits in the row
            // of "Bin gleich da" exists, but fails here.
            EXPECT_TRUE(row->extents.contains(play->extents)) << "the play button lies outside its row";
        }
    }
    // The loop looks for the right names and would pass over an additional button with the bare
    // one; this finds it. It relies on `says` not taking "Probehören: Gong" for "Probehören".
    EXPECT_FALSE(DesktopRoad::says(seen, QStringLiteral("Probehören")))
        << "a play button does not say which announcement it plays; they are read as "
        << named(seen, QStringLiteral("Probehören")).join(u", ").toStdString();
}

TEST_F(SettingsNamesRoadTest, EachChangeLinkOfThePopupButtonsNamesTheButtonItChanges)
{
    const ScreenReader& reader = road.reader();
    ASSERT_NO_FATAL_FAILURE(press(QStringLiteral("Kameras"), QStringLiteral("push button")));
    QList<AccessibleNode> seen;
    const bool read = reader.waitUntil(
        [&](const QList<AccessibleNode>& nodes) {
            // Unlike the wait for the play buttons, this one asks for the full names, so a bare
            // "Ändern" lets it run out. The expectation after it is not fatal, and the checks
            // below add their findings.
            return std::all_of(buttons.cbegin(), buttons.cend(), [&](const QString& title) {
                return node(nodes, QStringLiteral("push button"), QStringLiteral("Ändern: ") + title).has_value();
            });
        },
        &seen);
    EXPECT_TRUE(read) << "the popup buttons' \"Ändern\" do not say which button they change:"
                      << ScreenReader::describe(seen).toStdString();
    // Each on the line of the button it names.
    for (const QString& title : buttons) {
        const std::optional<AccessibleNode> row = node(seen, QStringLiteral("label"), title);
        // Fatal, because the position check below dereferences `row`.
        ASSERT_TRUE(row.has_value()) << "the row of \"" << title.toStdString() << "\" is not read";
        const std::optional<AccessibleNode> edit =
            node(seen, QStringLiteral("push button"), QStringLiteral("Ändern: ") + title);
        // A missing button is not reported again here, as the wait above has already failed for
        // it.
        if (edit) {
            // The centres must be less than one button height apart. With a button 24 high,
            // centres at y 200 and 210 differ by 10 and pass; one at 240 differs by 40 and fails,
            // as does a difference of exactly 24.
            EXPECT_LT(std::abs(row->centre().y() - edit->centre().y()), edit->extents.height())
                << "\"Ändern: " << title.toStdString() << "\" lies on another row than \"" << title.toStdString()
                << "\"";
        }
    }
    EXPECT_FALSE(DesktopRoad::says(seen, QStringLiteral("Ändern")))
        << "an \"Ändern\" does not say what it changes; they are read as "
        << named(seen, QStringLiteral("Ändern")).join(u", ").toStdString();
}

TEST_F(SettingsNamesRoadTest, TheImportsFileDialogIsTitledByWhatItOpens)
{
    const QString title = QStringLiteral("Konfiguration importieren");
    ASSERT_NO_FATAL_FAILURE(press(QStringLiteral("Importieren …")));
    // The title bar a person sees, and the window a screen reader names.
    const std::optional<ScreenWindow> dialog = session.waitForWindow(title);
    // Gathered after the wait has ended, for the failure message: it names the windows that did
    // show, such as a dialog under another title.
    QStringList titles;
    for (const ScreenWindow& window : session.display().mappedWindows())
        titles.append(window.title);
    // Not fatal, so the screen reader's side is checked even when the title bar is wrong, and one
    // run tells which of the two fails.
    EXPECT_TRUE(dialog.has_value()) << "no window titled \"" << title.toStdString()
                                    << "\"; the windows are: " << titles.join(u", ").toStdString();
    QList<AccessibleNode> seen;
    const bool read = road.reader().waitUntil(
        [&](const QList<AccessibleNode>& nodes) {
            // One node that carries the title as its window is enough; its own role and name do
            // not matter.
            return std::any_of(nodes.cbegin(), nodes.cend(),
                               [&](const AccessibleNode& each) { return each.window == title; });
        },
        &seen);
    QStringList windows;
    for (const AccessibleNode& each : seen) {
        // Many nodes share a window, so each window's name is kept once, in the order it was first
        // read.
        if (!windows.contains(each.window))
            windows.append(each.window);
    }
    EXPECT_TRUE(read) << "no window a screen reader names \"" << title.toStdString()
                      << "\"; it reads: " << windows.join(u", ").toStdString();
}

} // namespace
