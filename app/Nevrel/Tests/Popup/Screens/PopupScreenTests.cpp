// Real popup windows on a private X server (no window manager, no
// compositor): what a person sees, and the desktop states the window asks for.
#include "PopupTestKit.h"

#include "Platform/UdpTalkbackConnection.h"
#include "Platform/X11DesktopWindow.h"
#include "Platform/X11KeyGrabber.h"
#include "Services/Sound/MicrophoneCapture.h"
#include "Services/Talkback/TalkbackService.h"
#include "Support/FakeAudioInput.h"
#include "Views/Popup/ActionPillView.h"
#include "Views/Popup/CameraSoundButton.h"
#include "Views/Popup/CircleIconButton.h"
#include "Views/Popup/CropActionBarView.h"
#include "Views/Popup/CropSelectionView.h"
#include "Views/Popup/CropSelectionWindow.h"
#include "Views/Popup/FirstMouseButton.h"
#include "Views/Popup/MiniatureCard.h"
#include "Views/Popup/OverlayChipView.h"
#include "Views/Popup/PassthroughView.h"
#include "Views/Popup/PopupEscapeKey.h"
#include "Views/Popup/PopupMiniatureWindow.h"
#include "Views/Popup/PopupMuteMenuView.h"
#include "Views/Popup/PopupNoticeView.h"
#include "Views/Popup/PopupTalkControls.h"
#include "Views/Popup/SoundMenuView.h"
#include "Views/Popup/StillPictureView.h"
#include "Views/Popup/TalkButtonView.h"

#include "ScreenGrab.h"
#include "Support/CropParts.h"
#include "Support/PopupParts.h"
#include "XTestKeyboard.h"

#include <QCursor>
#include <QGuiApplication>
#include <QLineEdit>
#include <QProcess>
#include <QScreen>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>
#include <QWindow>

#include <gtest/gtest.h>

#include <X11/keysym.h>

namespace {

// The camera's picture: a flat blue with a lighter band, so overlays on it
// have known colours.
const QColor pictureBlue(40, 90, 200);

QImage cameraPicture(QSize size)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(pictureBlue);
    for (int y = size.height() * 2 / 3; y < size.height() * 2 / 3 + 6 && y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x)
            image.setPixelColor(x, y, QColor(230, 230, 90));
    return image;
}

// `top` drawn at `alpha` over `bottom`.
QColor over(QColor top, double alpha, QColor bottom)
{
    auto mix = [&](int a, int b) { return int(std::lround(a * alpha + b * (1.0 - alpha))); };
    return QColor(mix(top.red(), bottom.red()), mix(top.green(), bottom.green()), mix(top.blue(), bottom.blue()));
}

QRect inWindow(const QWidget* widget, const QWidget* window)
{
    return QRect(widget->mapTo(window, QPoint(0, 0)), widget->size());
}

// A talkback service whose console never answers and whose announcements
// have no files: what the talk controls show does not depend on a camera.
struct SilentTalkback {
    static TalkbackSources sources()
    {
        TalkbackSources s;
        s.mappingForEntry = [](const QUuid& entryId) {
            WebhookMapping mapping;
            mapping.entryId = entryId;
            mapping.label = QStringLiteral("Haustür");
            mapping.protectCameraId = QStringLiteral("cam");
            return std::optional<WebhookMapping>(mapping);
        };
        s.isConsoleConfigured = [] { return true; };
        s.cameras = [] { return QList<ProtectCamera>(); };
        s.requestSession = [](const QString&, QObject*, TalkbackSources::SessionCallback) { return true; };
        s.soundSettings = [] { return SoundSettings(); };
        s.announcement = [](const QUuid&) { return std::optional<Announcement>(); };
        s.audioPath = [](const Announcement&) { return std::optional<QString>(); };
        s.recordLoudness = [](std::optional<float>, const QUuid&, const std::optional<QString>&) {};
        return s;
    }

    FakeAudioInput input;
    MicrophoneCapture microphone{input, [](const QString&) {}};
    FakeConnectionRouter router;
    TalkbackService service{sources(), router, microphone, [] { return new UdpTalkbackConnection(); }};
};

class PopupScreenTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ScreenGrab::ensureApplication();
        ASSERT_TRUE(ScreenGrab::onX11());
        x11 = X11DesktopWindow::create();
        ASSERT_NE(x11, nullptr);
    }

    // Shows the popup at `position`, plays the fake stream and waits for
    // its first picture to be on screen.
    void showPlaying(PopupWindow& popup, QPoint position)
    {
        popup.move(position);
        popup.show();
        popup.startPlayback();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !kit.players.isEmpty() && !kit.playerLog.played.isEmpty(); }, 10000));
        kit.players.last()->deliverFrame(cameraPicture(popup.videoView()->size() * popup.devicePixelRatio()));
        ASSERT_TRUE(QTest::qWaitFor([&] { return !PopupParts::showsLoading(popup); }, 10000));
        // The still fades out over 0.25 s.
        ASSERT_TRUE(QTest::qWaitFor([&] { return PopupParts::stillView(popup)->isHidden(); }, 10000));
    }

    PopupTestKit kit;
    std::unique_ptr<X11DesktopWindow> x11;
};

} // namespace

TEST_F(PopupScreenTest, AFullPopupShowsThePictureWithItsControls)
{
    kit.services();
    PopupWindow::Services services = kit.services();
    services.desktop = x11.get();
    PopupWindow::Config config = PopupTestKit::full(QSize(480, 270));
    config.order.overlay = PopupTestKit::overlay();
    PopupWindow popup(config, services);
    EXPECT_FALSE(PopupParts::hasRoundedCorners(popup)); // no compositor here
    showPlaying(popup, QPoint(1400, 60));

    // The window asks the desktop for all workspaces, above, no taskbar and
    // no pager entry.
    const QStringList states = x11->netWmState(popup.windowHandle());
    for (const char* state :
         {"_NET_WM_STATE_STICKY", "_NET_WM_STATE_ABOVE", "_NET_WM_STATE_SKIP_TASKBAR", "_NET_WM_STATE_SKIP_PAGER"})
        EXPECT_TRUE(states.contains(QString::fromLatin1(state))) << state << " in " << states.join(' ').toStdString();
    EXPECT_EQ(x11->netWmDesktop(popup.windowHandle()), 0xFFFFFFFFLL);

    const QImage shot = ScreenGrab::grab(popup);
    ScreenGrab::save(shot, QStringLiteral("popup-full"));
    ASSERT_EQ(shot.size(), popup.size() * popup.devicePixelRatio());

    // The picture fills the window: a plain stretch of it is the camera's blue.
    EXPECT_GT(ScreenGrab::shareNear(shot, QRect(40, 90, 120, 60), pictureBlue), 0.95);
    // Without a compositor the corners are square and opaque: the picture
    // (or the ring over it) reaches the very corner, no desktop shows.
    EXPECT_GT(ScreenGrab::shareNear(shot, QRect(2, 2, 4, 4), pictureBlue, 30), 0.9);

    // The close button: the overlay's 62 % black over the picture, with the
    // white cross in it.
    const QColor buttonFill = over(Qt::black, 0.62, pictureBlue);
    const QRect close = inWindow(PopupParts::closeButton(popup), &popup);
    EXPECT_GT(ScreenGrab::shareNear(shot, close.adjusted(3, 3, -3, -3), buttonFill, 14), 0.4);
    EXPECT_GT(ScreenGrab::shareNear(shot, close.adjusted(6, 6, -6, -6), Qt::white, 60), 0.05);

    // The chip: its capsule in the overlay colour, and text in it.
    const QRect chip = inWindow(PopupParts::chip(popup), &popup);
    EXPECT_GT(ScreenGrab::shareNear(shot, chip, buttonFill, 14), 0.3);
    EXPECT_GT(ScreenGrab::distinctColours(shot, chip.adjusted(9, 3, -9, -3)), 8);

    // The action pill: light capsule (90 % of #FAFAFC over the picture).
    const QRect pill = inWindow(PopupParts::actionPill(popup), &popup)
                           .adjusted(ActionPillView::shadowMargin + 2, ActionPillView::shadowMargin + 2, 0, 0);
    const QColor pillColour = over(QColor(0xFA, 0xFA, 0xFC), 0.9, pictureBlue);
    EXPECT_GT(ScreenGrab::shareNear(shot, QRect(pill.topLeft() + QPoint(2, 8), QSize(4, 4)), pillColour, 20), 0.5);

    // The mute menu opens under its button.
    PopupParts::muteButton(popup)->click();
    const QImage menuShot = ScreenGrab::grab(popup);
    ScreenGrab::save(menuShot, QStringLiteral("popup-full-mute-menu"));
    const QRect menu = inWindow(PopupParts::muteMenu(popup), &popup)
                           .adjusted(PopupMuteMenuView::shadowMargin, PopupMuteMenuView::shadowMargin,
                                     -PopupMuteMenuView::shadowMargin, -PopupMuteMenuView::shadowMargin);
    EXPECT_GT(ScreenGrab::shareNear(menuShot, menu.adjusted(4, 4, -4, -4), QColor(0xFB, 0xFB, 0xFD), 8), 0.5);
    EXPECT_GT(ScreenGrab::distinctColours(menuShot, menu), 8);

    // The dark appearance recolours the menu and the pill in place.
    QPalette dark = popup.palette();
    dark.setColor(QPalette::Window, QColor(0x26, 0x26, 0x2C));
    popup.setPalette(dark);
    const QImage darkShot = ScreenGrab::grab(popup);
    ScreenGrab::save(darkShot, QStringLiteral("popup-full-mute-menu-dark"));
    EXPECT_GT(ScreenGrab::shareNear(darkShot, menu.adjusted(4, 4, -4, -4), QColor(0x2B, 0x2B, 0x31), 8), 0.5);
    const QColor darkPill = over(QColor(0x14, 0x15, 0x18), 0.84, pictureBlue);
    EXPECT_GT(ScreenGrab::shareNear(darkShot, QRect(pill.topLeft() + QPoint(2, 8), QSize(4, 4)), darkPill, 20), 0.5);
    popup.finishClose();
}

TEST_F(PopupScreenTest, TheTalkControlsShowTheirMenuAndNoticesAboveTheButtonRow)
{
    SilentTalkback talkback;
    const QList<Announcement> library{
        Announcement(QUuid::createUuid(), QStringLiteral("Paket bitte abstellen"), Announcement::Kind::file),
        Announcement(QUuid::createUuid(), QStringLiteral("Bin gleich da"), Announcement::Kind::speech)};
    PopupTalkControls* controls = nullptr;
    QUuid entryId;
    CameraSoundButton* soundButton = nullptr;
    PopupWindow::Services services = kit.services();
    services.desktop = x11.get();
    services.makeTalkControls = [&](const PopupTalkContent& content) {
        PopupTalkControls::Library sounds;
        sounds.announcements = [library] { return library; };
        entryId = content.entryId;
        auto made = std::make_unique<PopupTalkControls>(content, talkback.service, sounds);
        controls = made.get();
        return made;
    };
    services.makeSoundButton = [&](const PopupSoundContent& content) {
        soundButton = new CameraSoundButton(content);
        return soundButton;
    };
    PopupWindow::Config config = PopupTestKit::full(QSize(560, 315));
    config.order.overlay = PopupTestKit::overlay(true, true);
    PopupWindow popup(config, services);
    ASSERT_NE(controls, nullptr);
    ASSERT_NE(soundButton, nullptr);
    showPlaying(popup, QPoint(1200, 60));

    const QImage shot = ScreenGrab::grab(popup);
    ScreenGrab::save(shot, QStringLiteral("popup-talk-controls"));
    // The talk button: an accent capsule with a white microphone and title.
    const QRect talk = inWindow(controls->talk(), &popup);
    const QColor accent(0x4B, 0x3F, 0xD1);
    EXPECT_GT(ScreenGrab::shareNear(shot, talk.adjusted(4, 4, -4, -4), accent, 14), 0.5);
    EXPECT_GT(ScreenGrab::shareNear(shot, talk.adjusted(4, 4, -4, -4), Qt::white, 60), 0.03);
    // The announcement and camera-sound buttons: light grey circles with a
    // dark icon in the pill.
    const QColor pillButton(0xE6, 0xE6, 0xEE);
    for (const QWidget* circle : {static_cast<QWidget*>(controls->soundCircle()), static_cast<QWidget*>(soundButton)}) {
        const QRect area = inWindow(circle, &popup);
        EXPECT_GT(ScreenGrab::shareNear(shot, area.adjusted(5, 5, -5, -5), pillButton, 10), 0.4);
        EXPECT_GT(ScreenGrab::shareNear(shot, area.adjusted(8, 8, -8, -8), QColor(0x1D, 0x1D, 0x1F), 60), 0.05);
    }
    // The camera-sound button switches its icon: the picture in it changes.
    const QRect soundArea = inWindow(soundButton, &popup).adjusted(8, 8, -8, -8);
    soundButton->click();
    const QImage muted = ScreenGrab::grab(popup);
    ScreenGrab::save(muted, QStringLiteral("popup-talk-controls-camera-sound-off"));
    EXPECT_NE(muted.copy(soundArea), shot.copy(soundArea));

    // The announcement menu opens above the row: its light card with two
    // titled rows, a separator and the add row.
    controls->soundTapped();
    ASSERT_TRUE(controls->isMenuVisible());
    const QImage menuShot = ScreenGrab::grab(popup);
    ScreenGrab::save(menuShot, QStringLiteral("popup-sound-menu"));
    const SoundMenuView* soundMenu = controls->menu();
    const QRect menu = soundMenu->cardRect().translated(inWindow(soundMenu, &popup).topLeft());
    EXPECT_LE(menu.bottom(), inWindow(PopupParts::actionPill(popup), &popup).top() + ActionPillView::shadowMargin);
    EXPECT_GE(menu.width(), 190);
    EXPECT_GT(ScreenGrab::shareNear(menuShot, menu.adjusted(3, 3, -3, -3), QColor(0xFB, 0xFB, 0xFD), 8), 0.6);
    EXPECT_GT(ScreenGrab::distinctColours(menuShot, menu), 12);
    // Its shadow darkens the picture just beside the card, as at the mute
    // menu; farther out the picture is as it was.
    const bool roomLeft = menu.left() >= 40;
    const int nearX = roomLeft ? menu.left() - 3 : menu.right() + 2;
    const int farX = roomLeft ? menu.left() - 30 : menu.right() + 29;
    const QRect nearCard(nearX, menu.center().y() - 5, 2, 10);
    const QColor untouched = menuShot.pixelColor(farX, menu.center().y());
    EXPECT_LT(ScreenGrab::shareNear(menuShot, nearCard, untouched, 4), 0.5) << "no shadow beside the sound menu";

    // The service's message for this popup (the announcement's file is
    // missing): a dark capsule with white text, centred above the row.
    controls->hideMenu();
    EXPECT_EQ(talkback.service.play(library[0], entryId), PlayStart::fileMissing);
    ASSERT_TRUE(QTest::qWaitFor([&] { return controls->notice()->isVisible(); }, 10000));
    EXPECT_EQ(controls->notice()->text(), talkback.service.notice()->text);
    const QImage noticeShot = ScreenGrab::grab(popup);
    ScreenGrab::save(noticeShot, QStringLiteral("popup-talk-notice"));
    const QRect notice = inWindow(controls->notice(), &popup);
    EXPECT_NEAR(notice.center().x(), popup.width() / 2, 2);
    EXPECT_GT(
        ScreenGrab::shareNear(noticeShot, notice.adjusted(12, 2, -12, -2), over(Qt::black, 0.62, pictureBlue), 16),
        0.4);
    EXPECT_GT(ScreenGrab::shareNear(noticeShot, notice.adjusted(9, 4, -9, -4), Qt::white, 80), 0.04);
    popup.finishClose();
}

TEST_F(PopupScreenTest, AMiniatureIsAPlainCardUntilItExpands)
{
    PopupWindow::Services services = kit.services();
    services.desktop = x11.get();
    PopupWindow::Config config = PopupTestKit::full(QSize(240, 135));
    config.order.miniature = true;
    PopupWindow popup(config, services);
    showPlaying(popup, QPoint(1660, 40));

    const QImage compact = ScreenGrab::grab(popup);
    ScreenGrab::save(compact, QStringLiteral("popup-miniature-compact"));
    // No controls: where the close button would be, only the picture.
    EXPECT_GT(ScreenGrab::shareNear(compact, QRect(200, 12, 20, 20), pictureBlue), 0.95);

    popup.miniatureCard()->setCompact(false, false);
    const QImage expanded = ScreenGrab::grab(popup);
    ScreenGrab::save(expanded, QStringLiteral("popup-miniature-expanded"));
    const QRect close = inWindow(PopupParts::closeButton(popup), &popup);
    EXPECT_GT(ScreenGrab::shareNear(expanded, close.adjusted(3, 3, -3, -3), over(Qt::black, 0.62, pictureBlue), 14),
              0.4);
    popup.finishClose();
}

TEST_F(PopupScreenTest, AMiniatureThatSlidInAndExpandedTakesThePointerOnAllOfIt)
{
    const QString xdotool = QStandardPaths::findExecutable(QStringLiteral("xdotool"));
    ASSERT_FALSE(xdotool.isEmpty()) << "xdotool is missing (scripts/deps installs it)";
    PopupWindow::Services services = kit.services();
    services.desktop = x11.get();
    PopupWindow::Config config = PopupTestKit::full(QSize(200, 150));
    config.order.miniature = true;
    config.order.overlay = PopupTestKit::overlay();
    PopupWindow popup(config, services);
    PopupMiniatureWindow miniature(&popup);
    const QRect screen = QGuiApplication::primaryScreen()->geometry();

    // What the stack presenter does: the card waits beyond the edge without
    // taking the pointer, slides in, takes it, then grows when hovered.
    popup.setGeometry(QRect(screen.right() - 20 - 200, 40, 200, 150));
    miniature.setIgnoresMouseEvents(true);
    popup.miniatureCard()->prepareSlide(PopupAnchor::Horizontal::trailing, screen, true);
    popup.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&popup));
    bool slidIn = false;
    popup.miniatureCard()->slideCard(true, QEasingCurve::OutCubic, false, [&] {
        miniature.setIgnoresMouseEvents(false);
        slidIn = true;
    });
    ASSERT_TRUE(slidIn);
    const QRect expanded(screen.right() - 20 - 605, 40, 605, 454);
    popup.setGeometry(expanded);
    popup.miniatureCard()->setCompact(false, false);
    auto inputShape = [&] {
        QRegion shape;
        for (const QRect& rect : x11->inputShape(popup.windowHandle()))
            shape += rect;
        return shape;
    };
    // The X server takes the new shape when the window has its new size.
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return inputShape().boundingRect() == QRect(QPoint(0, 0), expanded.size()); }, 10000));

    const QRegion input = inputShape();
    EXPECT_EQ(input.boundingRect(), QRect(QPoint(0, 0), expanded.size()));
    EXPECT_EQ(input.rectCount(), 1);

    // A real click (through the X server) on the mute button, far from the
    // card's old corner, opens the menu.
    const QPoint mute = PopupParts::muteButton(popup)->mapToGlobal(PopupParts::muteButton(popup)->rect().center());
    QProcess click;
    click.start(xdotool, {QStringLiteral("mousemove"), QStringLiteral("--sync"), QString::number(mute.x()),
                          QString::number(mute.y()), QStringLiteral("click"), QStringLiteral("1")});
    ASSERT_TRUE(click.waitForFinished(10000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !PopupParts::muteMenu(popup)->isHidden(); }, 10000))
        << "the click at " << mute.x() << "," << mute.y() << " did not reach the mute button";
    ScreenGrab::save(ScreenGrab::grab(popup), QStringLiteral("popup-miniature-expanded-menu"));
    popup.finishClose();
}

TEST_F(PopupScreenTest, ACropSelectionDrawnWithThePointerDimsAroundTheSelection)
{
    XTestKeyboard input;
    ASSERT_TRUE(input.connected());
    CropSelectionWindow::Services services = kit.cropServices();
    services.desktop = x11.get();
    CropSelectionWindow window(PopupTestKit::crop(QSize(400, 300)), services);
    window.move(200, 200);
    window.show();
    window.startPlayback();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !kit.players.isEmpty() && !kit.playerLog.played.isEmpty(); }, 10000));
    kit.players.last()->deliverFrame(cameraPicture(CropParts::video(window)->size() * window.devicePixelRatio()));
    // The loading label goes as the first picture shows.
    ASSERT_TRUE(QTest::qWaitFor([&] { return CropParts::loadingLabel(window)->isHidden(); }, 10000));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window, 5000));

    // Drawn as a mouse draws: pressed, moved and let go on the window.
    const QPoint origin = window.geometry().topLeft();
    input.moveTo(origin.x() + 100, origin.y() + 60);
    ASSERT_TRUE(QTest::qWaitFor([&] { return QCursor::pos() == origin + QPoint(100, 60); }, 5000));
    input.press();
    for (int step = 1; step <= 10; ++step) {
        input.moveTo(origin.x() + 100 + 20 * step, origin.y() + 60 + 15 * step);
        QTest::qWait(10);
    }
    // Let go once the selection has reached the pointer, as a person does.
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return CropParts::editor(window)->cropRect() == QRectF(100, 60, 200, 150); }, 5000))
        << "the pointer drew no selection";
    input.release();
    ASSERT_TRUE(QTest::qWaitFor([&] { return CropParts::saveButton(window)->isEnabled(); }, 5000));
    EXPECT_EQ(CropParts::editor(window)->cropRect(), QRectF(100, 60, 200, 150));

    const QImage shot = ScreenGrab::grab(window);
    ScreenGrab::save(shot, QStringLiteral("popup-crop-selection"));
    // Inside the selection the picture stays clear; outside it is dimmed.
    EXPECT_GT(ScreenGrab::shareNear(shot, QRect(150, 100, 60, 40), pictureBlue), 0.95);
    EXPECT_GT(ScreenGrab::shareNear(shot, QRect(20, 250, 60, 30), over(Qt::black, 0.45, pictureBlue), 6), 0.95);
    // The border is white, 2 points.
    EXPECT_GT(ScreenGrab::shareNear(shot, QRect(150, 59, 40, 2), Qt::white, 30), 0.8);
    // A round white handle at each corner.
    EXPECT_GT(ScreenGrab::shareNear(shot, QRect(297, 207, 6, 6), Qt::white, 30), 0.5);
    // The bar's buttons: dark capsules with white titles.
    const QRect save = inWindow(CropParts::saveButton(window), &window);
    EXPECT_GT(ScreenGrab::distinctColours(shot, save), 6);
    window.finishClose();
}

TEST_F(PopupScreenTest, AClickIntoThePopupLeavesTheKeyboardWhereItWasAndEscapeOverThePopupClosesItsMenuThenIt)
{
    XTestKeyboard input;
    ASSERT_TRUE(input.connected());
    X11KeyGrabber grabber;
    ASSERT_TRUE(grabber.isAvailable());
    PopupEscapeKey escape(&grabber);

    // Someone types in a window of their own.
    QLineEdit notes;
    notes.setWindowTitle(QStringLiteral("Notizen"));
    notes.setGeometry(100, 700, 400, 40);
    notes.show();
    notes.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&notes));
    input.moveTo(1500, 950);

    PopupWindow::Services services = kit.services();
    services.desktop = x11.get();
    services.escapeKey = &escape;
    PopupWindow popup(PopupTestKit::full(QSize(480, 270)), services);
    QSignalSpy popupClosed(&popup, &PopupWindow::closed);
    popup.move(300, 300);
    popup.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&popup));
    input.type({XK_a});
    ASSERT_TRUE(QTest::qWaitFor([&] { return notes.text() == QStringLiteral("a"); }, 10000));

    // The pointer comes onto the popup and clicks its bell: the menu opens.
    const QPoint bell = PopupParts::muteButton(popup)->mapToGlobal(QPoint(12, 12));
    input.moveTo(bell.x(), bell.y());
    ASSERT_TRUE(QTest::qWaitFor([&] { return escape.isGrabbed(); }, 10000));
    input.click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !PopupParts::muteMenu(popup)->isHidden(); }, 10000));
    input.type({XK_b});
    input.type({XK_c});
    EXPECT_TRUE(QTest::qWaitFor([&] { return notes.text() == QStringLiteral("abc"); }, 10000))
        << "typed after the click: " << notes.text().toStdString();
    EXPECT_EQ(QGuiApplication::focusWindow(), notes.windowHandle());

    // Escape over the popup: first the menu, then the popup.
    input.type({XK_Escape});
    ASSERT_TRUE(QTest::qWaitFor([&] { return PopupParts::muteMenu(popup)->isHidden(); }, 10000));
    EXPECT_TRUE(popupClosed.isEmpty());
    input.type({XK_Escape});
    EXPECT_TRUE(QTest::qWaitFor([&] { return !popupClosed.isEmpty(); }, 10000));
    EXPECT_FALSE(escape.isGrabbed());
    input.type({XK_d});
    EXPECT_TRUE(QTest::qWaitFor([&] { return notes.text() == QStringLiteral("abcd"); }, 10000));
}

TEST_F(PopupScreenTest, UnderACompositorTheCornersShowWhatLiesBehind)
{
    const QString compositor = QStandardPaths::findExecutable(QStringLiteral("xcompmgr"));
    if (compositor.isEmpty())
        GTEST_SKIP() << "xcompmgr is not installed";
    QProcess manager;
    manager.start(compositor, {QStringLiteral("-n")});
    ASSERT_TRUE(manager.waitForStarted());
    ASSERT_TRUE(QTest::qWaitFor([&] { return x11->compositorActive(); }, 10000));

    const QRect frame(600, 400, 320, 180);
    PopupWindow::Services services = kit.services();
    services.desktop = x11.get();
    PopupWindow popup(PopupTestKit::full(frame.size()), services);
    EXPECT_TRUE(PopupParts::hasRoundedCorners(popup));
    showPlaying(popup, frame.topLeft());
    const QImage shot = ScreenGrab::grab(popup, 400);
    ScreenGrab::save(shot, QStringLiteral("popup-full-composited"));
    // The screen around the popup, 4 pixels wider on each side.
    constexpr int border = 4;
    const QRect around = frame.adjusted(-border, -border, border, border);
    const QImage screen = QGuiApplication::primaryScreen()
                              ->grabWindow(0, around.x(), around.y(), around.width(), around.height())
                              .toImage();
    manager.terminate();
    manager.waitForFinished(3000);
    popup.finishClose();

    ASSERT_EQ(shot.size(), frame.size());
    // Each corner pixel shows the desktop: the same as 4 pixels further out
    // on the same row (the desktop's pattern repeats every 2 pixels).
    for (const QPoint corner : {QPoint(0, 0), QPoint(319, 0), QPoint(0, 179), QPoint(319, 179)}) {
        SCOPED_TRACE(corner.x() * 1000 + corner.y());
        const QPoint onScreen = corner + QPoint(border, border);
        const QPoint outside = onScreen + QPoint(corner.x() == 0 ? -border : border, 0);
        EXPECT_EQ(screen.pixelColor(onScreen), screen.pixelColor(outside));
        EXPECT_FALSE(ScreenGrab::shareNear(shot, QRect(corner, QSize(1, 1)), pictureBlue, 30) > 0);
    }
    // Just inside the rounding, the picture.
    EXPECT_GT(ScreenGrab::shareNear(shot, QRect(14, 60, 40, 40), pictureBlue), 0.95);
    EXPECT_GT(ScreenGrab::shareNear(shot, QRect(8, 8, 2, 2), pictureBlue, 30), 0.9);
}
