// The program's plain windows that take the keyboard while they show, the
// help and what's new, give it back when they close to the window that had
// it, on a screen without a window manager; under one, which hands the
// keyboard on by itself, the help's closing leaves it there as well. Both
// close with Escape, and what's new opens with the focus on something a
// screen reader names.

#include "KeyboardRoadTest.h"
#include "RoadSandbox.h"

#include <QJsonObject>

#include <X11/keysym.h>

#include <string>

#include <gtest/gtest.h>

namespace {

const QString helpTitle = QStringLiteral("Hilfe – Nevrel");

// Without a window manager (false) and under one (true).
class HelpWindowKeyboardRoad
    : public KeyboardRoadTest
    , public ::testing::WithParamInterface<bool> {
public:
    void startRoad() override { startDesktop(GetParam()); }
};

std::string desktopName(const ::testing::TestParamInfo<bool>& desktop)
{
    return desktop.param ? "UnderAWindowManager" : "WithoutAWindowManager";
}

// On a screen without a window manager.
class BareWhatsNewKeyboardRoad : public KeyboardRoadTest {
public:
    void startRoad() override { startDesktop(false); }
};

} // namespace

// Allgemein › "Erweitert" › "Hilfe öffnen", the help closed with Escape;
// twice: with the pointer away from every window of the program, then over
// the settings window.
TEST_P(HelpWindowKeyboardRoad, TheHelpClosedWithEscapeGivesTheKeyboardBackToTheSettings)
{
    ASSERT_NO_FATAL_FAILURE(launch());
    ASSERT_NO_FATAL_FAILURE(listenAsAScreenReader());
    ASSERT_NO_FATAL_FAILURE(openSettings());
    ASSERT_NO_FATAL_FAILURE(press(QStringLiteral("Erweitert")));
    SandboxDisplay& display = session.display();
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round == 0 ? "pointer away" : "pointer over the window");
        ASSERT_NO_FATAL_FAILURE(scrollIntoSight(QStringLiteral("Hilfe öffnen")));
        ASSERT_NO_FATAL_FAILURE(press(QStringLiteral("Hilfe öffnen")));
        const std::optional<ScreenWindow> help = session.waitForWindow(helpTitle);
        ASSERT_TRUE(help.has_value()) << "no help window" << session.diagnostics().toStdString();
        ASSERT_TRUE(session.waitFor([&] { return display.focusWindow() == help->id; }, 20000))
            << "the help window did not get the keyboard";
        ASSERT_TRUE(display.moveTo(round == 0 ? away() : overSettings()));
        ASSERT_TRUE(display.keys({QStringLiteral("Escape")}));
        ASSERT_TRUE(session.waitFor([&] { return !display.mappedWindow(helpTitle).has_value(); }))
            << "Escape did not close the help";
        ASSERT_NO_FATAL_FAILURE(expectKeyboardShownIn(settings));
    }
}

// What's new at the start after an update, worked from the keyboard: it
// opens with the focus on something a reader names, within its window, and
// Escape closes it as "Alles klar" does.
TEST_P(HelpWindowKeyboardRoad, WhatsNewOpensWithANamedFocusAndClosesWithEscape)
{
    const QString title = QStringLiteral("Was ist neu – Nevrel");
    ASSERT_NO_FATAL_FAILURE(launch(false, {{QStringLiteral("ranBefore"), false}}));
    SandboxDisplay& display = session.display();
    const std::optional<ScreenWindow> whatsNew = session.waitForWindow(title);
    ASSERT_TRUE(whatsNew.has_value()) << "no what's new" << session.diagnostics().toStdString();
    ASSERT_TRUE(session.waitFor([&] { return display.focusWindow() == whatsNew->id; }, 20000))
        << "what's new did not get the keyboard";
    // Long enough for a late change of the focus.
    session.waitFor([] { return false; }, 2000);
    const std::optional<AccessibleNode> focused = road.reader().focused();
    ASSERT_TRUE(focused.has_value()) << "no control of what's new has the focus";
    EXPECT_EQ(focused->window, title);
    EXPECT_FALSE(focused->name.isEmpty()) << "the focus is on an unnamed " << focused->role.toStdString();
    ASSERT_TRUE(display.moveTo(away()));
    ASSERT_TRUE(display.keys({QStringLiteral("Escape")}));
    EXPECT_TRUE(session.waitFor([&] { return !display.mappedWindow(title).has_value(); }))
        << "Escape did not close what's new";
}

INSTANTIATE_TEST_SUITE_P(Desktops, HelpWindowKeyboardRoad, ::testing::Bool(), desktopName);

// A person types in another program's window while the program starts
// after an update: what's new shows and takes the keyboard; closed with
// Return, the keys reach the window the person typed in again.
TEST_F(BareWhatsNewKeyboardRoad, WhatsNewClosedWithReturnGivesTheKeyboardBackToTheWindowTypedIn)
{
    SandboxDisplay& display = session.display();
    const std::optional<std::uint32_t> typing = display.openTypingWindow(QRect(40, 40, 420, 200));
    ASSERT_TRUE(typing.has_value());
    ASSERT_TRUE(session.waitFor([&] { return display.focusTypingWindow(); })) << "the typing window has no keys";
    // A profile an older version left: what's new shows at the start.
    ASSERT_NO_FATAL_FAILURE(launch(false, {{QStringLiteral("ranBefore"), false}}));
    const std::optional<ScreenWindow> whatsNew = session.waitForWindow(QStringLiteral("Was ist neu – Nevrel"));
    ASSERT_TRUE(whatsNew.has_value()) << "no what's new" << session.diagnostics().toStdString();
    ASSERT_TRUE(session.waitFor([&] { return display.focusWindow() == whatsNew->id; }, 20000))
        << "what's new did not get the keyboard";
    ASSERT_TRUE(display.moveTo(away()));
    ASSERT_TRUE(display.keys({QStringLiteral("Return")}));
    ASSERT_TRUE(session.waitFor([&] { return !display.mappedWindow(whatsNew->title).has_value(); }))
        << "Return did not close what's new";
    // Long enough for a late change of the focus.
    session.waitFor([] { return false; }, 2000);
    EXPECT_EQ(display.focusWindow(), *typing) << session.diagnostics().toStdString();
    ASSERT_TRUE(display.keys({QStringLiteral("a")}));
    EXPECT_TRUE(session.waitFor([&] { return display.typedKeys().contains(XK_a); }, 10000))
        << "the key did not reach the window the person typed in";
}
