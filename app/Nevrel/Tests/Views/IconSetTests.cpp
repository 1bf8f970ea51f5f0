#include "Views/Common/IconSet.h"

#include <QGuiApplication>
#include <QImage>

#include <gtest/gtest.h>

#include <memory>

namespace {

void ensureGuiApplication()
{
    if (QCoreApplication::instance() == nullptr) {
        static int argc = 1;
        static char name[] = "icon-tests";
        static char* argv[] = {name, nullptr};
        static auto app = std::make_unique<QGuiApplication>(argc, argv);
    }
}

} // namespace

TEST(IconSet, DrawsAKnownIconInTheTintAndNothingForAnUnknownName)
{
    ensureGuiApplication();
    ASSERT_TRUE(IconSet::has(QStringLiteral("xmark")));
    const QImage drawn = IconSet::pixmap(QStringLiteral("xmark"), QSize(24, 24), QColor(200, 30, 40), 2.0).toImage();
    ASSERT_EQ(drawn.size(), QSize(48, 48));
    // The cross runs through the centre; the corners stay transparent.
    const QColor centre = drawn.pixelColor(24, 24);
    EXPECT_EQ(centre.alpha(), 255);
    EXPECT_NEAR(centre.red(), 200, 2);
    EXPECT_NEAR(centre.green(), 30, 2);
    EXPECT_EQ(drawn.pixelColor(24, 2).alpha(), 0);

    EXPECT_FALSE(IconSet::has(QStringLiteral("../xmark")));
    EXPECT_TRUE(IconSet::pixmap(QStringLiteral("no-such-icon"), QSize(24, 24), Qt::black).isNull());
    EXPECT_TRUE(IconSet::pixmap(QStringLiteral("xmark"), QSize(0, 24), Qt::black).isNull());
}
