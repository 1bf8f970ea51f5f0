#include "Views/Onboarding/FlowLayout.h"

#include "ScreenGrab.h"

#include <QWidget>

#include <gtest/gtest.h>

namespace {

// Where a flow layout puts items of the given sizes in a width: the
// spacing between items does not count towards the break, rows are
// centred (or start at the left edge) and items stand at the top of their
// row.
TEST(FlowLayout, PlacesItemsAsTheWidthAllows)
{
    ScreenGrab::ensureApplication();
    struct Case {
        const char* name;
        QList<QSize> items;
        int spacing;
        int width;
        bool leading;
        int height;
        QList<QPoint> places;
    };
    const QList<Case> cases{
        {"two of 100 and a spacing of 8 in 200 stay on one line of 208",
         {{100, 20}, {100, 20}},
         8,
         200,
         true,
         20,
         {{0, 0}, {108, 0}}},
        {"a third of 100 starts the next line",
         {{100, 20}, {100, 20}, {100, 20}},
         8,
         200,
         true,
         48,
         {{0, 0}, {108, 0}, {0, 28}}},
        {"three lines of 20, 24 and 20 with a spacing of 8",
         {{150, 20}, {150, 24}, {150, 20}},
         8,
         200,
         true,
         80,
         {{0, 0}, {0, 28}, {0, 60}}},
        {"a centred line of 150 in 300 starts at 75", {{70, 20}, {72, 20}}, 8, 300, false, 20, {{75, 0}, {153, 0}}},
        {"items of one line stand at its top", {{60, 20}, {60, 30}}, 8, 300, true, 30, {{0, 0}, {68, 0}}},
        {"an item wider than the width gets a line of its own",
         {{50, 20}, {250, 20}, {50, 20}},
         8,
         200,
         true,
         76,
         {{0, 0}, {0, 28}, {0, 56}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QWidget host;
        auto* layout = new FlowLayout(c.spacing, c.spacing, &host);
        layout->setLeading(c.leading);
        QList<QWidget*> items;
        for (const QSize& size : c.items) {
            auto* item = new QWidget(&host);
            item->setFixedSize(size);
            layout->addWidget(item);
            items.append(item);
        }
        EXPECT_EQ(layout->heightForWidth(c.width), c.height);
        layout->setGeometry(QRect(0, 0, c.width, c.height));
        for (qsizetype i = 0; i < items.size(); ++i) {
            EXPECT_EQ(items[i]->pos(), c.places[i]) << "item " << i;
        }
    }
}

} // namespace
