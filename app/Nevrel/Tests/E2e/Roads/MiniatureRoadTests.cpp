// The road of a person who uses the miniatures (the default layout) of the
// real application: an event's popup slides in as a small card at the
// screen's edge, grows when the pointer rests on it, and its buttons answer
// the mouse wherever the grown popup lies.

#include "CameraEntry.h"
#include "RoadSandbox.h"
#include "StatusPanelProbe.h"
#include "VideoProbe.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

#include <algorithm>

namespace {

constexpr int cardWidth = 200;

constexpr int statusPanelWidth = 338;
// Where the pointer rests while nothing is hovered, away from the column of
// miniatures at the right edge and from the status panel.
const QPoint restingPlace(300, 540);

// Where the overlay's round buttons of a popup lie, from its top-right
// corner: the close button 10 points in, the mute button 40, both 10 below
// the top and 24 wide.
QPoint closeButton(const QRect& popup)
{
    return {popup.right() - 10 - 12, popup.top() + 10 + 12};
}

QPoint muteButton(const QRect& popup)
{
    return {popup.right() - 40 - 12, popup.top() + 10 + 12};
}

// The first duration of the mute menu that opens under the buttons: its
// card ends 10 points from the right and starts 40 below the top, with the
// camera's name as a header above the rows.
QPoint firstMuteChoice(const QRect& popup)
{
    return {popup.right() - 10 - 100, popup.top() + 40 + 5 + 22 + 12};
}

// The middle of the grown popup's action pill: its round buttons lie 12
// points above the bottom edge, 34 high in a capsule with 6 around them.
QPoint pillMiddle(const QRect& popup)
{
    return {popup.center().x(), popup.bottom() - 12 - 6 - 17};
}

// X key symbols, as the typing window notes them.
constexpr std::uint32_t keyA = 0x61;
constexpr std::uint32_t keyB = 0x62;
constexpr std::uint32_t keyC = 0x63;
constexpr std::uint32_t keyD = 0x64;
constexpr std::uint32_t keyEscape = 0xff1b;

class MiniatureRoadTest : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override
    {
        if (const std::optional<QString> reason = RoadSandbox::unavailableReason())
            GTEST_SKIP() << reason->toStdString();
        QString error;
        ASSERT_TRUE(sandbox.start({.cameras = {RoadSandbox::garden, RoadSandbox::yard},
                                   .liveStream = true,
                                   .windowManager = withWindowManager()},
                                  &error))
            << error.toStdString();

        QJsonArray mappings;
        for (const auto& [cameraId, label] : {std::pair{QStringLiteral("cam-garden"), QStringLiteral("Garten")},
                                              std::pair{QStringLiteral("cam-yard"), QStringLiteral("Hof")}}) {
            WebhookMapping entry = CameraEntry::forCamera(cameraId, label, {TriggerKind::motion, TriggerKind::person});
            // Two buttons that ask first; the middle of the pill is one of
            // them (the pill holds the camera-sound button before them).
            for (const QString& title : {QStringLiteral("Tor"), QStringLiteral("Licht")}) {
                CameraAction action;
                action.title = title;
                action.url = QStringLiteral("http://127.0.0.1:9/") + title.toLower();
                action.confirmBeforeRun = true;
                entry.actions.append(action);
            }
            mappings.append(CameraEntry::stored(entry));
        }
        // No layout is chosen: the miniatures are the default.
        ASSERT_TRUE(sandbox.seedAndLaunch(sandbox.configured(mappings), &error)) << error.toStdString();
        ASSERT_TRUE(sandbox.eventStreamOpen()) << session.diagnostics().toStdString();
        ASSERT_TRUE(session.display().moveTo(restingPlace));
        startPanelLeavesTheDesktopFree();
    }

    // The sandbox's desktop shows no tray icons, so the application shows
    // its status panel at start. It stays open and holds neither pointer
    // nor keyboard: the miniatures see the pointer come, and the first
    // click elsewhere closes the panel and still does its work.
    void startPanelLeavesTheDesktopFree()
    {
        std::optional<ScreenWindow> panel;
        ASSERT_TRUE(session.waitFor([&] {
            panel = statusPanel();
            return panel.has_value();
        })) << "no status panel at a start without tray"
            << session.diagnostics().toStdString();
        ASSERT_FALSE(panel->frame.contains(restingPlace));
        EXPECT_FALSE(session.display().pointerGrabbed()) << "the status panel holds the pointer";
        AppSession::saveScreenshot(session.display().grab(panel->frame), QStringLiteral("miniature-road-start-panel"));
    }

    std::optional<ScreenWindow> statusPanel()
    {
        for (const ScreenWindow& window : session.display().mappedWindows()) {
            if (!window.isPanel() && window.frame.width() == statusPanelWidth)
                return window;
        }
        return std::nullopt;
    }

    bool withWindowManager() const { return GetParam(); }

    std::optional<ScreenWindow> onlyPanel()
    {
        const QList<ScreenWindow> panels = session.display().mappedPanels();
        return panels.size() == 1 ? std::optional(panels.constFirst()) : std::nullopt;
    }

    // Waits for one popup that has slid in as a card with live video.
    ScreenWindow waitForCard(const QString& name)
    {
        std::optional<ScreenWindow> card;
        QImage before;
        QImage now;
        const bool shown = session.waitFor(
            [&] {
                card = onlyPanel();
                if (!card || card->frame.width() != cardWidth)
                    return false;
                before = now;
                now = session.grab(*card);
                return VideoProbe::showsColourBars(now) && VideoProbe::differs(before, now);
            },
            45000);
        AppSession::saveScreenshot(now, name);
        EXPECT_TRUE(shown) << "no card with live video came" << session.diagnostics().toStdString();
        return card.value_or(ScreenWindow());
    }

    // Rests the pointer on a card until it has grown to its full size.
    QRect expand(const ScreenWindow& card, const QString& name)
    {
        EXPECT_TRUE(session.display().moveTo(card.frame.center(), 8));
        // The growth takes 0.3 s and its buttons fade in after it; two
        // equal frames in a row can still be a pause of a busy machine
        // within the growth, a frame that holds for a second cannot.
        QRect grown;
        QElapsedTimer still;
        const bool expanded = session.waitFor(
            [&] {
                const std::optional<ScreenWindow> panel = onlyPanel();
                const QRect now = panel ? panel->frame : QRect();
                if (now != grown || !still.isValid()) {
                    grown = now;
                    still.start();
                }
                return grown.width() > 2 * cardWidth && still.elapsed() >= 1000;
            },
            15000);
        AppSession::saveScreenshot(session.display().grab(grown), name);
        EXPECT_TRUE(expanded) << "the card did not grow under the pointer" << session.diagnostics().toStdString();
        return grown;
    }

    // Waits until the popup is a card again, back in the column.
    bool shrunk(std::uint32_t id, int timeoutMs = 8000)
    {
        return session.waitFor(
            [&] {
                const std::optional<ScreenWindow> panel = onlyPanel();
                return panel && panel->id == id && panel->frame.width() == cardWidth;
            },
            timeoutMs);
    }

    bool panelGone(std::uint32_t id, int timeoutMs = 8000)
    {
        return session.waitFor(
            [&] {
                const QList<ScreenWindow> panels = session.display().mappedPanels();
                return std::none_of(panels.begin(), panels.end(),
                                    [&](const ScreenWindow& panel) { return panel.id == id; });
            },
            timeoutMs);
    }

    // The windows on screen apart from the popups and the status panel.
    QList<std::uint32_t> otherWindows()
    {
        QList<std::uint32_t> ids;
        for (const ScreenWindow& window : session.display().mappedWindows()) {
            if (!window.isPanel() && window.frame.width() != statusPanelWidth)
                ids.append(window.id);
        }
        return ids;
    }

    struct Asked {
        ScreenWindow card;
        QRect grown;
        std::uint32_t question = 0;
    };
    void askInAGrownCard(Asked& asked);
    void answerQuestionByKey(const QString& answer);

    // Waits until the keys typed so far have reached the typing window.
    bool typedInto(const QList<std::uint32_t>& keys)
    {
        return session.waitFor([&] { return session.display().typedKeys().size() >= keys.size(); }, 10000) &&
               session.display().typedKeys() == keys;
    }

    RoadSandbox sandbox;
    AppSession& session = sandbox.session();
    LoopbackConsole& console = sandbox.console();
};

} // namespace

TEST_P(MiniatureRoadTest, AClickIntoAPopupLeavesTheKeyboardWithTheProgramInUseAndEscapeOverItClosesTheMenuFirst)
{
    // Someone types in another program when the popup comes.
    const std::optional<std::uint32_t> typing = session.display().openTypingWindow(QRect(40, 640, 420, 200));
    ASSERT_TRUE(typing.has_value());
    ASSERT_TRUE(session.waitFor([&] { return session.display().focusTypingWindow(); }))
        << "the typing window did not get the keyboard" << session.diagnostics().toStdString();
    console.sendEvent(QStringLiteral("cam-garden"), QStringLiteral("motion"));
    const ScreenWindow garden = waitForCard(QStringLiteral("miniature-road-typing-card"));
    ASSERT_FALSE(HasFailure());
    const QRect grown = expand(garden, QStringLiteral("miniature-road-typing-expanded"));
    ASSERT_FALSE(HasFailure());

    // A click on the bell opens the mute menu; the typing goes on where it was.
    ASSERT_TRUE(session.display().click(muteButton(grown)));
    AppSession::waitFor([] { return false; }, 400); // the menu fades in
    AppSession::saveScreenshot(session.display().grab(grown), QStringLiteral("miniature-road-typing-menu"));
    ASSERT_TRUE(session.display().type(QStringLiteral("abc")));
    EXPECT_TRUE(typedInto({keyA, keyB, keyC}))
        << "keys typed after the click did not reach the program in use" << session.diagnostics().toStdString();
    EXPECT_EQ(session.display().focusWindow(), *typing) << "the popup took the keyboard";

    // Escape with the pointer on the popup is the popup's: it closes the
    // open menu, and only then the popup. The program in use never sees it.
    ASSERT_TRUE(session.display().keys({QStringLiteral("Escape")}));
    ASSERT_TRUE(session.display().type(QStringLiteral("d")));
    EXPECT_TRUE(typedInto({keyA, keyB, keyC, keyD})) << session.diagnostics().toStdString();
    AppSession::waitFor([] { return false; }, 1000);
    ASSERT_TRUE(onlyPanel().has_value()) << "Escape closed the popup instead of its menu"
                                         << session.diagnostics().toStdString();
    EXPECT_EQ(onlyPanel()->frame, grown) << "the popup shrank while the pointer rests on it";
    ASSERT_TRUE(session.display().keys({QStringLiteral("Escape")}));
    EXPECT_TRUE(panelGone(garden.id)) << "Escape over the popup did not close it"
                                      << session.diagnostics().toStdString();
    EXPECT_FALSE(session.display().typedKeys().contains(keyEscape));

    // Away from the popups, Escape is the typing program's again.
    ASSERT_TRUE(session.display().keys({QStringLiteral("Escape")}));
    EXPECT_TRUE(typedInto({keyA, keyB, keyC, keyD, keyEscape})) << session.diagnostics().toStdString();
    EXPECT_TRUE(session.app().isRunning());
}

// An event's card, grown under the pointer, whose button that asks first
// was pressed: the question's window is the one that came. Other windows
// come and go meanwhile (the card's edge indicator shows again once it
// shrank), so it is followed by its own id, not by a count.
void MiniatureRoadTest::askInAGrownCard(Asked& asked)
{
    console.sendEvent(QStringLiteral("cam-garden"), QStringLiteral("motion"));
    asked.card = waitForCard(QStringLiteral("miniature-road-question-card"));
    ASSERT_FALSE(HasFailure());
    asked.grown = expand(asked.card, QStringLiteral("miniature-road-question-expanded"));
    ASSERT_FALSE(HasFailure());
    const QList<std::uint32_t> before = otherWindows();
    ASSERT_TRUE(session.display().click(pillMiddle(asked.grown)));
    ASSERT_TRUE(session.waitFor([&] {
        for (const std::uint32_t id : otherWindows()) {
            if (!before.contains(id))
                asked.question = id;
        }
        return asked.question != 0;
    })) << "no question came"
        << session.diagnostics().toStdString();
}

// A button's question answered with the keyboard while the pointer has
// gone elsewhere: the grown popup shrinks back into the column, and the
// next key typed reaches the program in use before the question came.
void MiniatureRoadTest::answerQuestionByKey(const QString& answer)
{
    const std::optional<std::uint32_t> typing = session.display().openTypingWindow(QRect(40, 40, 420, 200));
    ASSERT_TRUE(typing.has_value());
    ASSERT_TRUE(session.waitFor([&] { return session.display().focusTypingWindow(); }))
        << "the typing window did not get the keyboard" << session.diagnostics().toStdString();
    Asked asked;
    ASSERT_NO_FATAL_FAILURE(askInAGrownCard(asked));
    ASSERT_TRUE(session.display().moveTo(restingPlace, 4));
    ASSERT_FALSE(asked.grown.contains(restingPlace));
    ASSERT_TRUE(session.display().keys({answer}));
    ASSERT_TRUE(session.waitFor([&] { return !otherWindows().contains(asked.question); }))
        << "the question stayed" << session.diagnostics().toStdString();
    EXPECT_TRUE(shrunk(asked.card.id)) << "the grown popup stayed grown with the pointer elsewhere"
                                       << session.diagnostics().toStdString();
    ASSERT_TRUE(session.display().type(QStringLiteral("a")));
    EXPECT_TRUE(typedInto({keyA})) << "the key typed after the answer was lost" << session.diagnostics().toStdString();
    EXPECT_EQ(session.display().focusWindow(), *typing);
    EXPECT_TRUE(session.app().isRunning());
}

TEST_P(MiniatureRoadTest, AGrownMiniatureWhoseQuestionIsCancelledByKeyShrinksWhenThePointerIsElsewhere)
{
    answerQuestionByKey(QStringLiteral("Escape"));
}

TEST_P(MiniatureRoadTest, AGrownMiniatureWhoseQuestionIsConfirmedByKeyShrinksWhenThePointerIsElsewhere)
{
    // "Ausführen": its request goes nowhere.
    answerQuestionByKey(QStringLiteral("Return"));
}

// While a popup's question waits, the status panel that another start of
// the program opens answers the pointer: each entry at its foot does its
// work, and "Beenden" ends the program with the question still open.
TEST_P(MiniatureRoadTest, APopupsQuestionLeavesTheStatusPanelAnswering)
{
    Asked asked;
    ASSERT_NO_FATAL_FAILURE(askInAGrownCard(asked));
    struct Entry {
        const char* name;
        int fromTheFoot; // "Beenden" is the last
        QString window; // the title of the window it opens
    };
    const Entry entries[] = {
        {"Hilfe", 1, QStringLiteral("Hilfe – Nevrel")},
        {"Einstellungen …", 2, QStringLiteral("Allgemein")},
        {"Beenden", 0, QString()},
    };
    const StatusPanelProbe probe(session.display());
    for (const Entry& entry : entries) {
        SCOPED_TRACE(entry.name);
        QString error;
        ASSERT_TRUE(session.startAgain(&error)) << error.toStdString();
        QList<QPoint> foot;
        ASSERT_TRUE(session.waitFor([&] {
            foot = probe.footerEntries();
            return foot.size() == 4;
        })) << "no status panel came"
            << session.diagnostics().toStdString();
        ASSERT_TRUE(otherWindows().contains(asked.question)) << "the question went";
        ASSERT_TRUE(session.display().click(foot[foot.size() - 1 - entry.fromTheFoot]));
        if (entry.window.isEmpty()) {
            ASSERT_TRUE(session.waitFor([&] { return !session.app().isRunning(); }))
                << "the program went on running" << session.diagnostics().toStdString();
            // The ordered way out, as from the menu.
            EXPECT_EQ(session.app().stop(), 0) << session.diagnostics().toStdString();
            EXPECT_FALSE(session.app().linesWith(QStringLiteral("Shutdown: settings closed")).isEmpty())
                << session.diagnostics().toStdString();
        } else {
            EXPECT_TRUE(session.waitForWindow(entry.window, 15000))
                << "the entry opened nothing" << session.diagnostics().toStdString();
        }
        ASSERT_FALSE(HasFailure());
    }
}

TEST_P(MiniatureRoadTest, AGrownMiniatureAnswersItsMuteButtonFarFromItsCard)
{
    // Mute from the grown popup: the menu opens under its mute button, a
    // choice mutes the camera and closes the popup.
    console.sendEvent(QStringLiteral("cam-garden"), QStringLiteral("motion"));
    const ScreenWindow garden = waitForCard(QStringLiteral("miniature-road-card"));
    ASSERT_FALSE(HasFailure());
    const QRect gardenGrown = expand(garden, QStringLiteral("miniature-road-expanded"));
    ASSERT_FALSE(HasFailure());
    ASSERT_TRUE(statusPanel().has_value()) << "the status panel of the start closed by itself";
    ASSERT_TRUE(session.display().click(muteButton(gardenGrown)));
    EXPECT_TRUE(session.waitFor([&] { return !statusPanel(); }))
        << "a click beside the status panel did not close it" << session.diagnostics().toStdString();
    AppSession::waitFor([] { return false; }, 400); // the menu fades in
    AppSession::saveScreenshot(session.display().grab(gardenGrown), QStringLiteral("miniature-road-mute-menu"));
    ASSERT_TRUE(session.display().click(firstMuteChoice(gardenGrown)));
    EXPECT_TRUE(panelGone(garden.id)) << "the mute menu's choice did not close the popup"
                                      << session.diagnostics().toStdString();

    EXPECT_TRUE(session.app().isRunning());
}

TEST_P(MiniatureRoadTest, AGrownMiniatureClosesWithItsCloseButton)
{
    console.sendEvent(QStringLiteral("cam-garden"), QStringLiteral("motion"));
    const ScreenWindow garden = waitForCard(QStringLiteral("miniature-road-close-card"));
    ASSERT_FALSE(HasFailure());
    const QRect grown = expand(garden, QStringLiteral("miniature-road-close-expanded"));
    ASSERT_FALSE(HasFailure());
    ASSERT_TRUE(session.display().click(closeButton(grown)));
    EXPECT_TRUE(panelGone(garden.id)) << "the close button did not close the grown popup"
                                      << session.diagnostics().toStdString();

    EXPECT_TRUE(session.app().isRunning());
}

TEST_P(MiniatureRoadTest, AGrownMiniatureLeftByThePointerShrinksBackAndClosesWhenItsTimeRunsOut)
{
    // The pointer crosses the grown popup far from where the card was and
    // leaves it there: the popup shrinks back into the column at once, and
    // its time, paused while it was grown, runs out.
    console.sendEvent(QStringLiteral("cam-garden"), QStringLiteral("motion"));
    const ScreenWindow garden = waitForCard(QStringLiteral("miniature-road-leave-card"));
    ASSERT_FALSE(HasFailure());
    const QRect grown = expand(garden, QStringLiteral("miniature-road-leave-expanded"));
    ASSERT_FALSE(HasFailure());
    const QPoint farCorner(grown.left() + 40, grown.bottom() - 40);
    ASSERT_FALSE(garden.frame.contains(farCorner));
    ASSERT_TRUE(session.display().moveTo(farCorner, 8));
    ASSERT_TRUE(session.display().moveTo(QPoint(grown.left() - 60, farCorner.y()), 4));
    EXPECT_TRUE(shrunk(garden.id)) << "the grown popup did not shrink when the pointer left it"
                                   << session.diagnostics().toStdString();
    ASSERT_TRUE(session.display().moveTo(restingPlace, 4));
    EXPECT_TRUE(panelGone(garden.id, 45000))
        << "the popup stayed after its time ran out" << session.diagnostics().toStdString();

    EXPECT_TRUE(session.app().isRunning());
}

INSTANTIATE_TEST_SUITE_P(Desktops, MiniatureRoadTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& param) {
                             return param.param ? std::string("UnderAWindowManager") : std::string("OnABareXServer");
                         });
