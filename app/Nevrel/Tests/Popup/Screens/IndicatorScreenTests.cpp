// The edge indicator beside a real miniature on a private X server without
// a compositor: the yellow hover track, the remaining-time line, and the
// miniature itself still visible through the panel.
#include "PopupTestKit.h"

#include "Platform/ScreenGeometry.h"
#include "Platform/X11DesktopWindow.h"
#include "Views/Popup/PopupIndicatorPanel.h"
#include "Views/Popup/PopupMiniatureWindow.h"
#include "Views/Popup/StillPictureView.h"

#include "ScreenGrab.h"
#include "Support/PopupParts.h"

#include <QTest>

#include <gtest/gtest.h>

namespace {

const QColor pictureBlue(40, 90, 200);
// White at 0.75 on nothing: what the line shows without a compositor.
const QColor plainLine(191, 191, 191);

// Plays one flat blue frame in a real card, lays the panel over it, then measures colour shares in
// two grabs: one with hover track and plain line, one with the warning line alone.
TEST(IndicatorScreenTest, TheTrackFillsYellowBesideTheCardAndTheLineShrinksUnderIt)
{
    ScreenGrab::ensureApplication();
    ASSERT_TRUE(ScreenGrab::onX11());
    auto x11 = X11DesktopWindow::create();
    ASSERT_NE(x11, nullptr);
    PopupTestKit kit;
    PopupWindow::Services services = kit.services();
    // The services hold a bare pointer, so x11 is declared before the card and outlives it.
    services.desktop = x11.get();
    PopupWindow::Config config = PopupTestKit::full(QSize(200, 113));
    config.order.miniature = true;
    PopupWindow card(config, services);
    card.setGeometry(QRect(1600, 100, 200, 113));
    card.show();
    card.startPlayback();
    // The player list must be filled before players.last() is used below.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !kit.players.isEmpty(); }, 10000));
    // The card's size is in logical pixels; the ratio scales the frame to device pixels.
    QImage picture(card.videoView()->size() * card.devicePixelRatio(), QImage::Format_RGB32);
    picture.fill(pictureBlue);
    kit.players.last()->deliverFrame(picture);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return !PopupParts::showsLoading(card) && PopupParts::stillView(card)->isHidden(); }, 10000));

    // A right-edge column: the track stands left of the card.
    PopupIndicatorPanel panel(PopupAnchor::Horizontal::trailing);
    const QRect main = PopupMiniatureWindow::mainScreen();
    // The panel reaches 12 pixels past the card on each side, so the card starts at (12, 12) in
    // panel coordinates, which is where inner comes from. setFrame gets layout coordinates, hence
    // the conversion.
    panel.setFrame(ScreenGeometry::fromQt(QRectF(card.geometry().adjusted(-12, -12, 12, 12)), main));
    panel.orderFront();
    EXPECT_FALSE(panel.isVisible()) << "nothing to draw yet";
    panel.startHoverBar();
    MiniatureRestIndicator rest;
    rest.lineVisible = true;
    rest.lineFraction = 0.5;
    panel.showRest(rest);
    // Both values must reach their end before the grab, or a half-filled or faded track would miss
    // the colour shares.
    ASSERT_TRUE(QTest::qWaitFor([&] { return panel.fillProgress() == 1.0 && panel.trackOpacity() == 1.0; }, 10000));

    const QImage shot = ScreenGrab::grab(panel);
    ScreenGrab::save(shot, QStringLiteral("indicator-hover-and-line"));
    const QRect track = panel.trackRect().toAlignedRect();
    const QRect line = panel.lineRect().toAlignedRect();
    const QRect inner = QRect(12, 12, 200, 113);
    // The track covers x 3 to 6, leaving five pixels before the card at 12, and matches the card's
    // height.
    EXPECT_EQ(track, QRect(3, 12, 4, 113));
    EXPECT_GT(ScreenGrab::shareNear(shot, track, PopupIndicatorPanel::yellow, 16), 0.8) << "the full hover fill";
    EXPECT_GT(ScreenGrab::shareNear(shot, line.adjusted(2, 0, -2, 0), plainLine, 16), 0.8);
    // With half the time left, the left half of the line is empty. The sample spans x 16 to 105,
    // short of the card's middle at 112.
    const QRect emptyHalf(inner.left() + 4, line.top(), 90, line.height());
    EXPECT_LT(ScreenGrab::shareNear(shot, emptyHalf, plainLine, 16), 0.05) << "half the time is gone";
    EXPECT_GT(ScreenGrab::shareNear(shot, inner.adjusted(20, 20, -20, -20), pictureBlue, 16), 0.9)
        << "the miniature shows through the panel";
    EXPECT_GE(ScreenGrab::distinctColours(shot, shot.rect()), 3);

    // The last seconds: the line turns yellow; the pointer left: no track.
    rest.lineWarning = true;
    // The fraction stays 0.5, so the line rectangle measured earlier still applies.
    panel.showRest(rest);
    panel.stopHoverBar(false);
    const QImage warning = ScreenGrab::grab(panel);
    ScreenGrab::save(warning, QStringLiteral("indicator-warning-line"));
    EXPECT_GT(ScreenGrab::shareNear(warning, line.adjusted(2, 0, -2, 0), PopupIndicatorPanel::yellow, 16), 0.8);
    // The grab follows stopHoverBar without a wait, so the track has to be gone at once.
    EXPECT_LT(ScreenGrab::shareNear(warning, track, PopupIndicatorPanel::yellow, 16), 0.05);

    panel.close();
    card.finishClose();
}

} // namespace
