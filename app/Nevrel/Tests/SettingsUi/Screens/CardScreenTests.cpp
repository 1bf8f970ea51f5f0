/*
 * Checks that a card clips the rows inside it to its round corners and draws its border above
 * them. Widgets filled with a single token colour serve both as the window's ground and as rows,
 * so the colour of one pixel tells which layer is on top. The test builds a card, adds one more
 * row after the window is visible, and then probes single pixels of the grabbed picture.
 */
#include "ScreenGrab.h"
#include "WidgetTestApp.h"

#include "Views/Kit/Card.h"
#include "Views/Kit/CardDivider.h"
#include "Views/Kit/ThemeResolver.h"

#include "Views/Common/Tokens.h"

#include <QPainter>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace {

QColor groundToken(const ThemeColor& colour, bool dark)
{
    return ThemeResolver::toQColor(colour.resolved(dark));
}

// A plain area in one token colour: the window's ground, or a row that
// paints its whole rectangle, as a selected row does.
class CardTestFill : public QWidget {
public:
    explicit CardTestFill(ThemeColor colour)
        : m_colour(std::move(colour))
    {
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        // Resolves the colour at paint time from this widget, so the appearance set on the window
        // after construction still takes effect.
        painter.fillRect(rect(), ThemeResolver::color(m_colour, this));
    }

private:
    ThemeColor m_colour;
};

class CardScreenTest : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override { ensureWidgetApplication(); }
};

} // namespace

// Rows that paint their whole rectangle stay inside the card's round
// corners, and the card's border runs over them.
TEST_P(CardScreenTest, RowsAreCutToTheRoundCornersUnderTheBorder)
{
    ASSERT_TRUE(ScreenGrab::onX11());
    const bool dark = GetParam();
    CardTestFill window(Tokens::win);
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(30, 30, 30, 30);
    auto* card = new Card(10);
    auto* top = new CardTestFill(Tokens::accent);
    top->setFixedHeight(40);
    auto* bottom = new CardTestFill(Tokens::accent);
    bottom->setFixedHeight(40);
    card->addRow(top);
    card->addRow(new CardDivider);
    card->addRow(bottom);
    layout->addWidget(card);
    // The layout margins of 30 on both sides leave the card 240 of the 300 pixels in width.
    window.resize(300, 160);
    ThemeResolver::setAppearance(&window, dark);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // A row that comes later is under the border too.
    auto* late = new CardTestFill(Tokens::accent);
    // With this row the margins and rows alone need 30 + 40 + 40 + 30 + 30 = 170 pixels, more than
    // the 160 set above. Events must run before positions are read, because the layout has to make
    // room first.
    late->setFixedHeight(30);
    card->addRow(late);
    QCoreApplication::processEvents();

    const QImage shot = ScreenGrab::grab(window);
    ScreenGrab::save(shot, dark ? QStringLiteral("card-corners-dark") : QStringLiteral("card-corners-light"));
    const QRect frame(card->mapTo(&window, QPoint(0, 0)), card->size());
    const QColor ground = groundToken(Tokens::win, dark);
    const QColor accent = groundToken(Tokens::accent, dark);
    struct Probe {
        const char* where;
        QPoint at;
        bool accentAllowed;
    };
    // The corner points lie one pixel inside the card's square outline, where an uncut row would
    // show its accent. The heights 20 and 15 are the middles of the 40 and 30 pixel rows, away
    // from the corners.
    const QList<Probe> probes{
        {"top left corner", frame.topLeft() + QPoint(1, 1), false},
        {"top right corner", frame.topRight() + QPoint(-1, 1), false},
        {"bottom left corner", frame.bottomLeft() + QPoint(1, -1), false},
        {"bottom right corner", frame.bottomRight() + QPoint(-1, -1), false},
        {"top edge", QPoint(frame.center().x(), frame.top()), false},
        {"left edge", QPoint(frame.left(), top->mapTo(&window, QPoint(0, 20)).y()), false},
        {"right edge of the late row", QPoint(frame.right(), late->mapTo(&window, QPoint(0, 15)).y()), false},
        {"inside", top->mapTo(&window, top->rect().center()), true},
    };
    for (const Probe& probe : probes) {
        SCOPED_TRACE(probe.where);
        const QColor seen = shot.pixelColor(probe.at);
        // Compares in both directions: the accent must be missing at the corners and edges and
        // present inside. The inside probe keeps the test from passing when no row was painted.
        EXPECT_EQ(ScreenGrab::nearColour(seen, accent, 6), probe.accentAllowed) << seen.name().toStdString();
    }
    // Outside the arc the window's ground shows.
    EXPECT_TRUE(ScreenGrab::nearColour(shot.pixelColor(frame.topLeft()), ground, 12))
        << shot.pixelColor(frame.topLeft()).name().toStdString();
}

INSTANTIATE_TEST_SUITE_P(Appearance, CardScreenTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& param) {
                             return param.param ? std::string("Dark") : std::string("Light");
                         });
