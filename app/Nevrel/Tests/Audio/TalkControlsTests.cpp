/*
 * Drives the popup's talk button, camera sound button, sound menu and the controls that join them,
 * with mouse events sent straight to the widgets. The first tests take single views and read their
 * state right after each event. The later ones put a real TalkbackService behind
 * PopupTalkControls, with sources made of lambdas and a console that never answers, so an activity
 * stays in preparation until something ends it. Changes in the service reach the widgets through
 * the event loop, which is why those tests wait for a title, an accent or a notice.
 */
#include "TestEventLoop.h"

#include "Platform/UdpTalkbackConnection.h"
#include "Services/Sound/MicrophoneCapture.h"
#include "Services/Talkback/TalkbackService.h"
#include "Support/FakeAudioInput.h"
#include "Support/FakeConnectionRouter.h"
#include "Views/Popup/CameraSoundButton.h"
#include "Views/Popup/CircleIconButton.h"
#include "Views/Popup/PopupNoticeView.h"
#include "Views/Popup/PopupTalkControls.h"
#include "Views/Popup/SoundMenuRow.h"
#include "Views/Popup/SoundMenuView.h"
#include "Views/Popup/TalkButtonView.h"
#include "Views/Popup/TalkControlsLook.h"

#include <QAccessible>
#include <QApplication>
#include <QFontMetricsF>
#include <QMouseEvent>

#include <cmath>

#include <gtest/gtest.h>

using Phase = TalkbackActivity::Phase;

namespace {

// Returns the QApplication that widgets need, reusing one that another test has already made.
// QApplication keeps references to argc and argv, so both are static, and the object is never
// deleted, so it outlives every test.
QApplication& application()
{
    static int argc = 1;
    static char name[] = "NevrelAudioTests";
    static char* argv[] = {name, nullptr};
    static QApplication* app = qobject_cast<QApplication*>(QCoreApplication::instance());
    if (!app)
        app = new QApplication(argc, argv);
    return *app;
}

// Delivers one press or release synchronously, without the window system. The point is in the
// widget's own coordinates and may lie outside it, which is how a release off the widget is
// played. The buttons still down are the pressed one for a press and none for a release, as Qt
// reports them.
void click(QWidget* widget, QEvent::Type type, QPoint at = {5, 5}, Qt::MouseButton button = Qt::LeftButton)
{
    QMouseEvent event(type, at, widget->mapToGlobal(at), button,
                      type == QEvent::MouseButtonPress ? button : Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(widget, &event);
}

} // namespace

TEST(TalkControlsLook, onlyThisPopupsActivityChangesTheButtons)
{
    const QUuid mine = QUuid::createUuid();
    const QUuid other = QUuid::createUuid();
    const QUuid announcement = QUuid::createUuid();
    // The look at rest, expected for no activity and equally for an activity that belongs to
    // another popup.
    const TalkControlsLook idle{QStringLiteral("Sprechen"), false, false, QStringLiteral("Ansage abspielen")};
    struct Case {
        std::optional<TalkbackActivity> activity;
        TalkControlsLook look;
    };
    // An activity without an announcement id is live talk and changes the first title; one with an
    // id is a playing sound and changes only the accent and the last label. Preparing dims the
    // button for talk, but makes no difference for an announcement.
    const std::vector<Case> cases{
        {std::nullopt, idle},
        {TalkbackActivity{other, std::nullopt, Phase::live}, idle},
        {TalkbackActivity{other, announcement, Phase::live}, idle},
        {TalkbackActivity{mine, std::nullopt, Phase::preparing},
         {QStringLiteral("Verbinde …"), true, false, QStringLiteral("Ansage abspielen")}},
        {TalkbackActivity{mine, std::nullopt, Phase::live},
         {QStringLiteral("Loslassen zum Beenden"), false, false, QStringLiteral("Ansage abspielen")}},
        {TalkbackActivity{mine, announcement, Phase::preparing},
         {QStringLiteral("Sprechen"), false, true, QStringLiteral("Ansage stoppen")}},
        {TalkbackActivity{mine, announcement, Phase::live},
         {QStringLiteral("Sprechen"), false, true, QStringLiteral("Ansage stoppen")}},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        // Names the index of the failing case, since the expectation is the same line for all of
        // them.
        SCOPED_TRACE(i);
        EXPECT_EQ(TalkControlsLook::of(cases[i].activity, mine), cases[i].look);
    }
}

TEST(TalkButtonView, aPressEndsOnceWhicheverWayItEnds)
{
    application();
    TalkButtonView button;
    int presses = 0;
    int releases = 0;
    button.onPress = [&] { ++presses; };
    button.onRelease = [&] { ++releases; };
    // What the button's poll will be told about the mouse. It starts as held, or the poll would
    // end the first press by itself.
    Qt::MouseButtons down = Qt::LeftButton;
    button.setButtonsProbe([&] { return down; });
    button.show();

    // Two downs without an up start once; the up and a later up end once.
    click(&button, QEvent::MouseButtonPress);
    click(&button, QEvent::MouseButtonPress);
    EXPECT_EQ(presses, 1);
    // The point lies far outside the button: letting go elsewhere still ends the press.
    click(&button, QEvent::MouseButtonRelease, {500, 500});
    click(&button, QEvent::MouseButtonRelease);
    EXPECT_EQ(releases, 1);

    // A release the button never saw: the poll finds the mouse button up.
    click(&button, QEvent::MouseButtonPress);
    // No release event is sent here, so only the polling can bring the second release; that takes
    // the event loop, hence the wait.
    down = Qt::NoButton;
    ASSERT_TRUE(TestEventLoop::waitUntil([&] { return releases == 2; }));
    EXPECT_FALSE(button.isHeld());

    // The popup closing (the button hides) ends a press; nothing after.
    down = Qt::LeftButton;
    click(&button, QEvent::MouseButtonPress);
    // Hiding ends the press within the call, so the count can be read at once.
    button.hide();
    EXPECT_EQ(releases, 3);
    button.release();
    EXPECT_EQ(releases, 3);
    // Three presses and three releases: the doubled one, the one the poll ended and the one hiding
    // ended. The extra down, the late up and the last release() added nothing.
    EXPECT_EQ(presses, 3);
}

TEST(TalkButtonView, compactWaitsForTheReleaseAndTheWidthNeverFollowsTheTitle)
{
    application();
    TalkButtonView button;
    // Always reports the left button as down, so the poll cannot end the press before the test
    // calls release().
    button.setButtonsProbe([] { return Qt::MouseButtons(Qt::LeftButton); });
    button.show();
    const int full = button.width();
    EXPECT_EQ(full, button.fullWidth());
    EXPECT_EQ(button.height(), 40);
    // A longer title leaves the width alone, so the button does not change size under the pointer
    // while it is held.
    button.update(QStringLiteral("Loslassen zum Beenden"), false);
    EXPECT_EQ(button.width(), full);
    button.update(QStringLiteral("Verbinde …"), true);
    EXPECT_DOUBLE_EQ(button.shownOpacity(), 0.7);
    EXPECT_EQ(button.toolTip(), QStringLiteral("Gedrückt halten zum Sprechen"));

    // The owner only asks while held; the release applies it.
    click(&button, QEvent::MouseButtonPress);
    // Setting the field only records the wish. While the button is held it keeps its full width;
    // release() then applies it and the button shrinks to 40, as wide as it is high.
    button.requestedCompact = true;
    EXPECT_FALSE(button.isCompact());
    EXPECT_EQ(button.width(), full);
    button.release();
    EXPECT_TRUE(button.isCompact());
    EXPECT_EQ(button.width(), 40);
    button.requestedCompact = false;
    // Without a press in progress there is no release to wait for, so the owner applies the change
    // itself and the width returns at once.
    button.applyCompact();
    EXPECT_EQ(button.width(), full);
}

TEST(CameraSoundButton, eachClickFlipsIconLabelAndReportsTheNewSetting)
{
    application();
    struct Look {
        QString icon;
        QString label;
    };
    const Look on{QStringLiteral("speaker-waves"), QStringLiteral("Kameraton ausschalten")};
    const Look off{QStringLiteral("speaker-xmark"), QStringLiteral("Kameraton einschalten")};
    // Starting from both settings shows that a click flips the current state instead of setting a
    // fixed one.
    for (const bool start : {true, false}) {
        SCOPED_TRACE(start);
        QList<bool> reported;
        CameraSoundButton button(PopupSoundContent{start, [&](bool enabled) { reported << enabled; }});
        button.show();
        // The icon and both labels are checked together with the state, because they have to
        // change in the same step. The label names what a click will do, so it says "ausschalten"
        // while the sound is on.
        auto expectLook = [&](bool soundOn) {
            const Look& look = soundOn ? on : off;
            EXPECT_EQ(button.isSoundOn(), soundOn);
            EXPECT_EQ(button.iconName(), look.icon);
            EXPECT_EQ(button.toolTip(), look.label);
            EXPECT_EQ(button.accessibleName(), look.label);
        };
        expectLook(start);
        EXPECT_EQ(button.size(), QSize(34, 34));
        click(&button, QEvent::MouseButtonPress);
        click(&button, QEvent::MouseButtonRelease);
        expectLook(!start);
        click(&button, QEvent::MouseButtonPress);
        click(&button, QEvent::MouseButtonRelease);
        expectLook(start);
        // The callback gets the setting after the flip: starting from true, two clicks report
        // false and then true.
        EXPECT_EQ(reported, (QList<bool>{!start, start}));
    }
}

TEST(SoundMenuView, rowsSeparatorAndWidthFollowTheLibrary)
{
    application();
    SoundMenuView menu;
    // With no announcements the menu holds only the row for adding a file, needs no separator and
    // keeps its least width of 190.
    EXPECT_EQ(menu.rows().size(), 1);
    EXPECT_EQ(menu.rows()[0]->titleText(), QStringLiteral("MP3 hinzufügen …"));
    EXPECT_FALSE(menu.hasSeparator());
    EXPECT_EQ(menu.menuWidth(), 190);

    const Announcement file(QUuid::createUuid(), QStringLiteral("Gong"), Announcement::Kind::file);
    // A name of 200 wide letters asks for far more room than the menu may take, so the width stops
    // at 330.
    const Announcement speech(QUuid::createUuid(), QString(200, QLatin1Char('W')), Announcement::Kind::speech);
    menu.reload({file, speech});
    ASSERT_EQ(menu.rows().size(), 3);
    // Rows keep the order of the list and the adding row comes last; it has no tag, while the
    // others show the kind of their announcement.
    EXPECT_EQ(menu.rows()[0]->tagText(), QStringLiteral("MP3"));
    EXPECT_EQ(menu.rows()[1]->tagText(), QStringLiteral("KI-Stimme"));
    EXPECT_EQ(menu.rows()[2]->tagText(), QString());
    EXPECT_TRUE(menu.hasSeparator());
    EXPECT_EQ(menu.menuWidth(), 330);
    // The widest entry decides, with 10 added: 250 gives 260, between the limits of 190 and 330.
    EXPECT_EQ(SoundMenuView::widthFor({100, 250}), 260);

    std::optional<QUuid> picked;
    int adds = 0;
    menu.onPick = [&](const Announcement& a) { picked = a.id; };
    menu.onAdd = [&] { ++adds; };
    // The menu gets its hinted size before it is shown, so the rows have real geometry when the
    // clicks arrive.
    menu.resize(menu.sizeHint());
    menu.show();
    SoundMenuRow* row = menu.rows()[0];
    // Pressed on the row, released off it: no pick.
    click(row, QEvent::MouseButtonPress);
    click(row, QEvent::MouseButtonRelease, {-20, -20});
    EXPECT_FALSE(picked);
    // A right click on the row picks nothing either.
    click(row, QEvent::MouseButtonPress, {5, 5}, Qt::RightButton);
    click(row, QEvent::MouseButtonRelease, {5, 5}, Qt::RightButton);
    EXPECT_FALSE(picked);
    click(row, QEvent::MouseButtonPress);
    click(row, QEvent::MouseButtonRelease);
    EXPECT_EQ(picked, file.id);
    // Only a release is sent to this row: a left release inside it is enough to trigger it,
    // without a press before.
    click(menu.rows()[2], QEvent::MouseButtonRelease);
    EXPECT_EQ(adds, 1);
}

TEST(PopupTalkControls, showsItsOwnActivityAndNoticesAndStopsItsAnnouncement)
{
    application();
    WebhookMapping mapping;
    mapping.label = QStringLiteral("Haustür");
    mapping.protectCameraId = QStringLiteral("cam");
    const QUuid other = QUuid::createUuid();
    TalkbackSources sources;
    // Both entries resolve to the same mapping, so the two popups differ only in their entry id,
    // which is what has to keep them apart. Other ids are unknown to the service.
    sources.mappingForEntry = [&](const QUuid& id) -> std::optional<WebhookMapping> {
        if (id == mapping.entryId || id == other)
            return mapping;
        return std::nullopt;
    };
    sources.isConsoleConfigured = [] { return true; };
    sources.cameras = [] { return QList<ProtectCamera>(); };
    // The console never answers: activities stay in preparation.
    sources.requestSession = [](const QString&, QObject*, TalkbackSources::SessionCallback) { return true; };
    sources.soundSettings = [] { return SoundSettings(); };
    sources.announcement = [](const QUuid&) { return std::optional<Announcement>(); };
    // "Weg" has no path and leads to the notice about a missing file. Any other name gets a path,
    // which is enough for its activity to start; the file behind it does not exist.
    sources.audioPath = [](const Announcement& a) -> std::optional<QString> {
        if (a.name == QStringLiteral("Weg"))
            return std::nullopt;
        return QStringLiteral("/nonexistent.wav");
    };
    sources.recordLoudness = [](std::optional<float>, const QUuid&, const std::optional<QString>&) {};
    FakeAudioInput input;
    MicrophoneCapture microphone(input, [](const QString&) {});
    FakeConnectionRouter router;
    TalkbackService service(sources, router, microphone, [] { return new UdpTalkbackConnection(); });

    // A notice present before the popup opened is not shown.
    const Announcement gone(QUuid::createUuid(), QStringLiteral("Weg"), Announcement::Kind::file);
    // Played before the controls are built, so its notice is already there when they first look at
    // the service.
    service.play(gone, mapping.entryId);
    const Announcement gong(QUuid::createUuid(), QStringLiteral("Gong"), Announcement::Kind::file);
    PopupTalkControls::Library library;
    library.announcements = [&] { return QList<Announcement>{gong}; };
    PopupTalkControls controls(PopupTalkContent{mapping.entryId}, service, library);
    QWidget layer;
    layer.resize(400, 300);
    QWidget row(&layer);
    row.setGeometry(10, 250, 300, 40);
    // The sound button goes into the row before install, which receives both the row and the layer
    // that the menu and notices are laid over.
    controls.soundButton()->setParent(&row);
    controls.install(&layer, &row);
    layer.show();
    // Lets pending updates arrive first, or a hidden notice would prove nothing.
    QCoreApplication::processEvents();
    EXPECT_TRUE(controls.notice()->isHidden());

    // Talking: the popup's button dims while connecting.
    click(controls.talk(), QEvent::MouseButtonPress);
    // The press starts talking in the service; with a console that never answers, the title stays
    // at connecting until the release ends it.
    ASSERT_TRUE(TestEventLoop::waitUntil([&] { return controls.talk()->title() == QStringLiteral("Verbinde …"); }));
    EXPECT_TRUE(controls.isActive());
    click(controls.talk(), QEvent::MouseButtonRelease);
    ASSERT_TRUE(TestEventLoop::waitUntil([&] { return controls.talk()->title() == QStringLiteral("Sprechen"); }));

    // The menu opens, reflects the library and plays what is picked.
    int opened = 0;
    controls.onMenuOpened = [&] { ++opened; };
    controls.soundTapped();
    EXPECT_TRUE(controls.isMenuVisible());
    EXPECT_EQ(opened, 1);
    // The one announcement in the library and the row for adding a file.
    ASSERT_EQ(controls.menu()->rows().size(), 2);
    // Its card ends above the row; only its shadow reaches below.
    EXPECT_LE(controls.menu()->cardRect().translated(controls.menu()->pos()).bottom(), 250);
    click(controls.menu()->rows()[0], QEvent::MouseButtonPress);
    click(controls.menu()->rows()[0], QEvent::MouseButtonRelease);
    // Picking closes the menu at once, while the accent follows only when the service's activity
    // has come back through the event loop.
    EXPECT_FALSE(controls.isMenuVisible());
    ASSERT_TRUE(TestEventLoop::waitUntil([&] { return controls.soundCircle()->isAccented(); }));
    EXPECT_EQ(controls.soundCircle()->toolTip(), QStringLiteral("Ansage stoppen"));
    // A tap now stops it and does not open the menu.
    controls.soundTapped();
    // The service drops the activity within the call; the circle catches up later, hence the wait
    // further down.
    EXPECT_FALSE(service.activity());
    EXPECT_FALSE(controls.isMenuVisible());
    ASSERT_TRUE(TestEventLoop::waitUntil([&] { return !controls.soundCircle()->isAccented(); }));

    // Another popup's activity and notices leave this one alone.
    service.play(gong, other);
    service.play(gone, other);
    QCoreApplication::processEvents();
    ASSERT_TRUE(TestEventLoop::waitUntil([&] { return !service.activity(); }));
    EXPECT_TRUE(controls.notice()->isHidden());
    // The same missing sound, now for this popup's own entry, shows that only the entry id kept
    // the notice away before.
    service.play(gone, mapping.entryId);
    ASSERT_TRUE(TestEventLoop::waitUntil([&] { return !controls.notice()->isHidden(); }));
    EXPECT_EQ(controls.notice()->text(), QStringLiteral("Die Ansage konnte nicht gelesen werden (Datei fehlt)."));

    // Closing ends this popup's activity.
    service.play(gong, mapping.entryId);
    controls.shutDown();
    // Ended before shutDown returns: no event has been processed in between.
    EXPECT_FALSE(service.activity());
}

// A notice grows to its text up to the popup's width and wraps onto more
// lines before anything of it would be cut off.
TEST(PopupTalkControls, noticesGrowToTheirTextAndWrapInsteadOfBeingCut)
{
    application();
    WebhookMapping mapping;
    mapping.protectCameraId = QStringLiteral("cam");
    TalkbackSources sources;
    sources.mappingForEntry = [&](const QUuid&) -> std::optional<WebhookMapping> { return mapping; };
    sources.isConsoleConfigured = [] { return true; };
    sources.cameras = [] { return QList<ProtectCamera>(); };
    sources.requestSession = [](const QString&, QObject*, TalkbackSources::SessionCallback) { return true; };
    sources.soundSettings = [] { return SoundSettings(); };
    sources.announcement = [](const QUuid&) { return std::optional<Announcement>(); };
    // No announcement has a file, so every play produces the notice whose layout is measured here.
    sources.audioPath = [](const Announcement&) -> std::optional<QString> { return std::nullopt; };
    sources.recordLoudness = [](std::optional<float>, const QUuid&, const std::optional<QString>&) {};
    FakeAudioInput input;
    MicrophoneCapture microphone(input, [](const QString&) {});
    FakeConnectionRouter router;
    TalkbackService service(sources, router, microphone, [] { return new UdpTalkbackConnection(); });
    PopupTalkControls::Library library;
    library.announcements = [] { return QList<Announcement>(); };
    const Announcement gone(QUuid::createUuid(), QStringLiteral("Weg"), Announcement::Kind::file);

    // The same text in a wide and a narrow popup: 540 pixels between the margins hold it on one
    // line, 220 do not.
    for (const int popupWidth : {560, 240}) {
        SCOPED_TRACE(popupWidth);
        // Fresh controls for each width over one shared service. A notice left from the first pass
        // is older than the second controls, so the wait below sees the one played in its own
        // pass.
        PopupTalkControls controls(PopupTalkContent{mapping.entryId}, service, library);
        QWidget layer;
        layer.resize(popupWidth, 300);
        QWidget row(&layer);
        row.setGeometry(10, 250, popupWidth - 20, 40);
        controls.soundButton()->setParent(&row);
        controls.install(&layer, &row);
        layer.show();
        QCoreApplication::processEvents();
        service.play(gone, mapping.entryId);
        ASSERT_TRUE(TestEventLoop::waitUntil([&] { return !controls.notice()->isHidden(); }));
        const PopupNoticeView& notice = *controls.notice();
        const QRect shown = notice.geometry();
        EXPECT_LE(shown.width(), popupWidth - 20);
        // The text within the capsule's padding, wrapped at its width, fits
        // its height: every word is painted.
        const QFontMetricsF metrics(notice.font());
        // Measures the text anew with the notice's own font. The padding takes 18 of the width and
        // 8 of the height; the height offered is practically endless, so only the width makes the
        // text wrap. In the narrow popup the notice may be 220 wide, which leaves 202 for the
        // text.
        const QRectF needed = metrics.boundingRect(QRectF(0, 0, shown.width() - 18, 1e6),
                                                   Qt::AlignCenter | Qt::TextWordWrap, notice.text());
        // The 0.01 absorbs rounding between the fractional font metrics and the whole pixels of
        // the widget.
        EXPECT_LE(needed.height(), shown.height() - 8 + 0.01) << notice.text().toStdString();
        EXPECT_LE(needed.width(), shown.width() - 18 + 0.01) << notice.text().toStdString();
        if (popupWidth == 560) {
            // Room enough: one line as wide as the text.
            EXPECT_LE(shown.height(), int(std::ceil(metrics.height())) + 8);
            // At least as wide as the unwrapped text and its padding, so a notice with room to
            // grow does not wrap early.
            EXPECT_GE(shown.width(), metrics.horizontalAdvance(notice.text()) + 18);
        } else {
            // Higher than one line with its padding, so the text did wrap and the fit checked
            // above was not reached on a single line.
            EXPECT_GT(shown.height(), int(std::ceil(metrics.height())) + 8) << "wrapped onto a second line";
        }
        // Ends this pass while the layer and the row still exist; both are destroyed with the loop
        // body.
        controls.shutDown();
    }
}

// Assistive technology finds the talk control as a button it can press,
// and the menu's rows as menu items it can press.
TEST(PopupTalkControls, assistiveTechnologyPressesTalkAndMenuItems)
{
    application();
    WebhookMapping mapping;
    mapping.protectCameraId = QStringLiteral("cam");
    TalkbackSources sources;
    sources.mappingForEntry = [&](const QUuid&) -> std::optional<WebhookMapping> { return mapping; };
    sources.isConsoleConfigured = [] { return true; };
    sources.cameras = [] { return QList<ProtectCamera>(); };
    sources.requestSession = [](const QString&, QObject*, TalkbackSources::SessionCallback) { return true; };
    sources.soundSettings = [] { return SoundSettings(); };
    sources.announcement = [](const QUuid&) { return std::optional<Announcement>(); };
    sources.audioPath = [](const Announcement&) -> std::optional<QString> { return std::nullopt; };
    sources.recordLoudness = [](std::optional<float>, const QUuid&, const std::optional<QString>&) {};
    FakeAudioInput input;
    MicrophoneCapture microphone(input, [](const QString&) {});
    FakeConnectionRouter router;
    TalkbackService service(sources, router, microphone, [] { return new UdpTalkbackConnection(); });
    const Announcement gone(QUuid::createUuid(), QStringLiteral("Weg"), Announcement::Kind::file);
    PopupTalkControls::Library library;
    // One announcement whose file is missing: its row can be pressed, and the result shows as a
    // notice without sound being played.
    library.announcements = [&] { return QList<Announcement>{gone}; };
    PopupTalkControls controls(PopupTalkContent{mapping.entryId}, service, library);
    QWidget layer;
    layer.resize(560, 300);
    QWidget row(&layer);
    row.setGeometry(10, 250, 540, 40);
    controls.soundButton()->setParent(&row);
    controls.install(&layer, &row);
    layer.show();
    QCoreApplication::processEvents();

    // Asks Qt for the interface a screen reader would get, so the role, name and actions are
    // tested as seen from outside.
    QAccessibleInterface* talk = QAccessible::queryAccessibleInterface(controls.talk());
    ASSERT_NE(talk, nullptr);
    EXPECT_EQ(talk->role(), QAccessible::Button);
    EXPECT_EQ(talk->text(QAccessible::Name), QStringLiteral("Sprechen"));
    QAccessibleActionInterface* actions = talk->actionInterface();
    ASSERT_NE(actions, nullptr);
    EXPECT_TRUE(actions->actionNames().contains(QAccessibleActionInterface::pressAction()));
    // A single action cannot be held down like a mouse button, so the first press starts talking
    // and the second ends it.
    actions->doAction(QAccessibleActionInterface::pressAction());
    ASSERT_TRUE(TestEventLoop::waitUntil([&] { return controls.talk()->title() == QStringLiteral("Verbinde …"); }));
    actions->doAction(QAccessibleActionInterface::pressAction());
    ASSERT_TRUE(TestEventLoop::waitUntil([&] { return controls.talk()->title() == QStringLiteral("Sprechen"); }));

    // Talking has ended, so the tap opens the menu; during an announcement it would stop that
    // instead.
    controls.soundTapped();
    ASSERT_TRUE(controls.isMenuVisible());
    // Includes the row for adding a file, which must be as reachable as the announcements.
    for (SoundMenuRow* menuRow : controls.menu()->rows()) {
        QAccessibleInterface* item = QAccessible::queryAccessibleInterface(menuRow);
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(item->role(), QAccessible::MenuItem) << menuRow->titleText().toStdString();
        ASSERT_NE(item->actionInterface(), nullptr);
    }
    // Pressing the announcement's item plays it: its file is missing, and
    // the notice says so.
    QAccessible::queryAccessibleInterface(controls.menu()->rows()[0])
        ->actionInterface()
        ->doAction(QAccessibleActionInterface::pressAction());
    // The notice proves that the action went through the menu to the service, not merely that the
    // row accepted it.
    ASSERT_TRUE(TestEventLoop::waitUntil([&] { return !controls.notice()->isHidden(); }));
    controls.shutDown();
}
