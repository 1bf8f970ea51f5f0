#include "Views/Onboarding/FlowLayout.h"

#include "ScreenGrab.h"

#include <QWidget>

#include <gtest/gtest.h>

TEST(FlowLayout, WrapsWhenTheNextItemWouldPassTheEdgeAndCentresRows)
{
    ScreenGrab::ensureApplication();
    QWidget host;
    auto* layout = new FlowLayout(8, 6, &host);
    QList<QWidget*> items;
    for (int i = 0; i < 3; ++i) {
        auto* item = new QWidget(&host);
        item->setFixedSize(100, 20);
        layout->addWidget(item);
        items.append(item);
    }
    EXPECT_EQ(layout->heightForWidth(316), 20) << "100 + 8 + 100 + 8 + 100 fits exactly";
    EXPECT_EQ(layout->heightForWidth(315), 46) << "two rows and the spacing between them";
    EXPECT_EQ(layout->heightForWidth(50), 20 * 3 + 6 * 2) << "an item wider than the row still takes a row";

    layout->setGeometry(QRect(0, 0, 260, 46));
    EXPECT_EQ(items[0]->geometry(), QRect(26, 0, 100, 20));
    EXPECT_EQ(items[1]->geometry(), QRect(134, 0, 100, 20));
    EXPECT_EQ(items[2]->geometry(), QRect(80, 26, 100, 20));
}
