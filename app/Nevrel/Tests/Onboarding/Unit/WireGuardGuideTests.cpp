/*
 * Opens the WireGuard guide dialog, checks its size and its list of steps, and closes it with the
 * Return key.
 */
#include "Views/Tunnel/WireGuardGuideView.h"

#include "ScreenGrab.h"

#include <QApplication>
#include <QKeyEvent>

#include <gtest/gtest.h>

TEST(WireGuardGuide, KeepsItsSizeAndReturnCloses)
{
    ScreenGrab::ensureApplication();
    WireGuardGuideView guide;
    guide.show();
    QApplication::processEvents();
    EXPECT_EQ(guide.size(), QSize(520, 500));
    EXPECT_EQ(WireGuardGuideView::steps().size(), 5);
    EXPECT_EQ(WireGuardGuideView::steps().first().title, QStringLiteral("WireGuard-Server anlegen"));

    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(&guide, &enter);
    QApplication::processEvents();
    // Return must end the dialog as accepted; closing it another way would leave a different
    // result.
    EXPECT_EQ(guide.result(), QDialog::Accepted);
    EXPECT_FALSE(guide.isVisible());
}
