/*
 * Drives a sandboxed program with keys, wheel and pointer, and compares two views of the focus:
 * the window the X server gives the keys to and the control the screen reader reports. The desktop
 * is started first, then the program is launched, then the settings are opened, which stores the
 * window id that scrolling and pointing look up. Walking with Tab and the full focus check also
 * need the listener to have been created. A failed ASSERT leaves only the step it stands in, so
 * callers wrap steps in ASSERT_NO_FATAL_FAILURE.
 */
#include "KeyboardRoadTest.h"

#include "CameraEntry.h"
#include "RoadSandbox.h"
#include "ScreenReader.h"
#include "StatusPanelProbe.h"

#include <QJsonArray>

#include <algorithm>

void KeyboardRoadTest::startDesktop(bool withWindowManager)
{
    // Kept because launch() later compares the running display with it.
    windowManager = withWindowManager;
    QString error;
    ASSERT_TRUE(sandbox.start({.cameras = {RoadSandbox::garden}, .windowManager = windowManager}, &error))
        << error.toStdString();
}

void KeyboardRoadTest::launch(bool lockedKeyring, const QJsonObject& more, const QProcessEnvironment& environment)
{
    QString error;
    const WebhookMapping garden =
        CameraEntry::forCamera(QStringLiteral("cam-garden"), QStringLiteral("Garten"), {TriggerKind::motion});
    ASSERT_TRUE(session.seed(sandbox.configured(QJsonArray{CameraEntry::stored(garden)}, more), &error))
        << error.toStdString();
    // Locked before the launch, so the program already meets the locked keyring when it starts.
    if (lockedKeyring) {
        ASSERT_TRUE(session.sandbox().lockKeyring(&error)) << error.toStdString();
    }
    // The caller's variables go in last, so they win over the reader's where both set the same
    // name.
    QProcessEnvironment programs = ScreenReader::environment();
    programs.insert(environment);
    ASSERT_TRUE(session.launch(&error, programs)) << error.toStdString();
    // Stops here if the desktop is not the one the test is about; a tray or a stray window manager
    // would change who hands the keyboard on.
    ASSERT_EQ(session.display().windowManagerRunning(), windowManager);
    ASSERT_FALSE(session.display().trayHostRunning());
    if (lockedKeyring) {
        // The services wait for the keyring's answer at the start.
        ASSERT_TRUE(session.waitFor([&] { return session.display().unlockPrompt().has_value(); }))
            << "no unlock prompt" << session.diagnostics().toStdString();
        ASSERT_TRUE(road.answerUnlockPrompt(QString(), QStringLiteral("Escape"))) << "the prompt did not go";
    }
    ASSERT_TRUE(session.waitFor([&] { return StatusPanelProbe(session.display()).panel().has_value(); }))
        << "no status panel" << session.diagnostics().toStdString();
}

void KeyboardRoadTest::openSettings()
{
    ASSERT_NO_FATAL_FAILURE(press(QStringLiteral("Einstellungen …")));
    const std::optional<ScreenWindow> window = session.waitForWindow(QStringLiteral("Allgemein"));
    ASSERT_TRUE(window.has_value()) << "no settings window" << session.diagnostics().toStdString();
    // The id is kept rather than the title, which changes with the page shown.
    settings = window->id;
}

void KeyboardRoadTest::scrollIntoSight(const QString& name)
{
    // Where the settings window is on the screen; none once it went.
    const auto settingsFrame = [this]() -> std::optional<QRect> {
        for (const ScreenWindow& window : session.display().mappedWindows()) {
            if (window.id == settings)
                return window.frame;
        }
        return std::nullopt;
    };
    // The control is read anew each round because every turn of the wheel moves it. After 40 turns
    // without success the check on notch fails, so a page that cannot scroll further ends the
    // loop.
    for (int notch = 0;; ++notch) {
        const std::optional<AccessibleNode> node = road.reader().waitFor(name);
        ASSERT_TRUE(node.has_value()) << "nothing says \"" << name.toStdString() << "\"";
        const std::optional<QRect> frame = settingsFrame();
        ASSERT_TRUE(frame.has_value()) << "the settings window went";
        // True only when the whole control lies inside the frame; one cut off at the edge is
        // scrolled on.
        if (frame->contains(node->extents))
            break;
        ASSERT_LT(notch, 40) << "the wheel did not bring \"" << name.toStdString() << "\" into sight";
        // With a frame ending at 799, a control ending at 850 gives 1 and the wheel turns down;
        // one that sticks out above the top gives -1.
        const int down = node->extents.bottom() > frame->bottom() ? 1 : -1;
        // The pointer takes the control's column but the window's middle height, so it is over the
        // window even while the control is still above or below it.
        ASSERT_TRUE(session.display().wheel(QPoint(node->centre().x(), frame->center().y()), down));
    }
}

std::optional<ScreenWindow> KeyboardRoadTest::newWindow(const QSet<std::uint32_t>& before) const
{
    for (const ScreenWindow& window : session.display().mappedWindows()) {
        // A modal window titled "Nevrel" counts as new, a non-modal one with that title does not,
        // and any other title counts either way.
        const bool modal = window.netWmState.contains(QStringLiteral("_NET_WM_STATE_MODAL"));
        if (!before.contains(window.id) && (modal || window.title != QStringLiteral("Nevrel")))
            return window;
    }
    return std::nullopt;
}

QSet<std::uint32_t> KeyboardRoadTest::mappedIds() const
{
    QSet<std::uint32_t> ids;
    for (const ScreenWindow& window : session.display().mappedWindows())
        ids.insert(window.id);
    return ids;
}

void KeyboardRoadTest::answerDialog(const std::function<void()>& open, const QStringList& keys, QPoint pointerAt,
                                    const QString& text, const std::optional<QSet<std::uint32_t>>& shownBefore)
{
    SandboxDisplay& display = session.display();
    // Taken before open() runs; afterwards the dialog would be among the known windows and never
    // be found as new.
    const QSet<std::uint32_t> before = shownBefore.value_or(mappedIds());
    ASSERT_NO_FATAL_FAILURE(open());
    std::optional<ScreenWindow> dialog;
    ASSERT_TRUE(session.waitFor([&] {
        dialog = newWindow(before);
        return dialog.has_value();
    })) << "no dialog came"
        << session.diagnostics().toStdString();
    // Only an EXPECT, so a dialog without the keyboard is reported and the keys are still sent.
    EXPECT_TRUE(session.waitFor([&] { return display.focusWindow() == dialog->id; }, 20000))
        << "the dialog \"" << dialog->title.toStdString() << "\" did not get the keyboard";
    if (display.pointer() != pointerAt) {
        ASSERT_TRUE(display.moveTo(pointerAt));
    }
    if (!text.isEmpty()) {
        // Selects what the field holds, so that the typed text replaces it instead of being added.
        ASSERT_TRUE(display.keys({QStringLiteral("ctrl+a")}));
        ASSERT_TRUE(display.type(text));
    }
    ASSERT_TRUE(display.keys(keys));
    EXPECT_TRUE(session.waitFor([&] { return !mappedIds().contains(dialog->id); }))
        << "the dialog \"" << dialog->title.toStdString() << "\" did not go";
}

bool KeyboardRoadTest::focusMovedFrom(const std::optional<AccessibleNode>& before, std::optional<AccessibleNode>& after)
{
    // Each try overwrites `after`, so on a timeout it holds the last reading, possibly none.
    // Losing the focus altogether does not count as a move, while two buttons of the same name at
    // different places do.
    return session.waitFor(
        [&] {
            after = road.reader().focused();
            return after && (!before || after->name != before->name || after->extents != before->extents);
        },
        10000);
}

void KeyboardRoadTest::expectKeyboardIn(std::uint32_t window, int settleMs)
{
    SandboxDisplay& display = session.display();
    // The condition never holds, so the wait lasts the full time and a late change of focus can
    // show.
    session.waitFor([] { return false; }, settleMs);
    const std::uint32_t owner = display.focusWindow();
    EXPECT_EQ(owner, window) << "the X server gives the keys to another window" << session.diagnostics().toStdString();
    const std::optional<AccessibleNode> before = road.reader().focused();
    ASSERT_TRUE(display.keys({QStringLiteral("Tab")}));
    std::optional<AccessibleNode> after;
    const bool moved = focusMovedFrom(before, after);
    EXPECT_TRUE(moved) << "Tab moved nothing; the focus was on \"" << (before ? before->name : QString()).toStdString()
                       << "\" and is on \"" << (after ? after->name : QString()).toStdString() << "\"";
}

void KeyboardRoadTest::listenAsAScreenReader()
{
    QProcessEnvironment environment = session.sandbox().environment();
    environment.insert(ScreenReader::environment());
    // Needs the launched program's process id, so launch() comes first. A second call replaces the
    // earlier listener and what it heard.
    listener = std::make_unique<BusListener>(QStringList{QStringLiteral("object:state-changed:focused")},
                                             session.app().pid(), environment);
    ASSERT_TRUE(listener->listening()) << "the screen reader does not listen:" << listener->describe().toStdString();
}

void KeyboardRoadTest::expectKeyboardShownIn(std::uint32_t window)
{
    ASSERT_TRUE(listener) << "the screen reader does not listen";
    SandboxDisplay& display = session.display();
    session.waitFor([] { return false; }, 2000);
    EXPECT_EQ(display.focusWindow(), window)
        << "the X server gives the keys to another window" << session.diagnostics().toStdString();
    // By its title as it is now: the settings window's follows its page.
    QString title;
    // The reader's nodes name their window by title, not by X id, so the id is turned into the
    // title for the comparisons below.
    for (const ScreenWindow& shown : display.mappedWindows()) {
        if (shown.id == window)
            title = shown.title;
    }
    ASSERT_FALSE(title.isEmpty()) << "the window went";
    const QList<AccessibleNode> nodes = road.reader().readStates();
    const auto active = std::find_if(nodes.cbegin(), nodes.cend(), [](const AccessibleNode& node) {
        return node.states.contains(QStringLiteral("active"));
    });
    EXPECT_TRUE(active != nodes.cend() && active->window == title)
        << "the screen reader lists " << (active != nodes.cend() ? active->window.toStdString() : "no window")
        << " as the active window, not " << title.toStdString();
    const std::optional<AccessibleNode> before = road.reader().focused();
    EXPECT_TRUE(before && before->window == title)
        << "no control of the window shows the focus"
        << (before ? ", \"" + before->name.toStdString() + "\" of " + before->window.toStdString() : std::string());

    // Forgotten before the key goes out, so an earlier focus event cannot pass for the answer to
    // this Tab.
    listener->forget();
    ASSERT_TRUE(display.keys({QStringLiteral("Tab")}));
    const bool heard = listener->waitFor(
        [](const HeardEvent& event) {
            return event.event == QStringLiteral("object:state-changed:focused") && event.detail == 1;
        },
        10000);
    EXPECT_TRUE(heard) << "Tab brought no focus event to the screen reader; it heard:"
                       << listener->describe().toStdString();
    std::optional<AccessibleNode> after;
    // The event alone does not tell which window the focus is in; this reading must differ from
    // the one before Tab and carry the window's title.
    const bool moved = focusMovedFrom(before, after);
    EXPECT_TRUE(moved && after->window == title)
        << "Tab moved no focus a person sees in the window; it was on \""
        << (before ? before->name : QString()).toStdString() << "\" and is on \""
        << (after ? after->name : QString()).toStdString() << "\"";
}

void KeyboardRoadTest::tabTo(const QString& name)
{
    ASSERT_TRUE(listener) << "the screen reader does not listen";
    QString last;
    for (int step = 0; step < 60; ++step) {
        listener->forget();
        ASSERT_TRUE(session.display().keys({QStringLiteral("Tab")}));
        // A Tab that brings no focus event within five seconds uses up one of the 60 steps, and
        // the walk goes on.
        if (!listener->waitFor(&KeyboardRoadTest::isFocus, 5000))
            continue;
        // A control may tell the part of it that holds the keyboard (a
        // segment) after itself.
        session.waitFor([] { return false; }, 150);
        const QStringList heard = focusHeard();
        last = heard.isEmpty() ? QString() : heard.constLast();
        // All names heard in this step are compared, not just the last: a control followed by its
        // segment still matches by the control's name. `last` serves only the failure message.
        if (heard.contains(name))
            return;
    }
    FAIL() << "Tab never brought the focus to \"" << name.toStdString() << "\"; last on \"" << last.toStdString()
           << "\"";
}

QStringList KeyboardRoadTest::focusHeard() const
{
    QStringList names;
    // Reads the listener without checking it, so one must exist.
    for (const HeardEvent& event : listener->heard()) {
        if (isFocus(event))
            names.append(event.name);
    }
    return names;
}

bool KeyboardRoadTest::isFocus(const HeardEvent& event)
{
    // Detail 1 means the control gained the focus; the control that loses it sends the same event
    // with 0.
    return event.event == QStringLiteral("object:state-changed:focused") && event.detail == 1;
}

QPoint KeyboardRoadTest::away() const
{
    // Two pixels inside the corners of a 1920 by 1080 screen, whose last column is 1919 and last
    // row 1079.
    const QList<QPoint> corners{{2, 2}, {1917, 2}, {2, 1077}, {1917, 1077}};
    for (const QPoint& corner : corners) {
        bool free = true;
        for (const ScreenWindow& window : session.display().mappedWindows())
            free = free && !window.frame.contains(corner);
        if (free)
            return corner;
    }
    // Reached when each corner is covered by some window.
    return corners.constFirst();
}

QPoint KeyboardRoadTest::overSettings() const
{
    for (const ScreenWindow& window : session.display().mappedWindows()) {
        if (window.id == settings)
            return window.frame.center();
    }
    // The null point, 0,0, when the settings window is no longer mapped or was never opened.
    return {};
}
