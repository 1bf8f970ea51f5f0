#include "Services/Popup/MiniatureSlide.h"

#include <gtest/gtest.h>

namespace {

const QRectF screen(0, 0, 1920, 1080);
const QRectF card(1600, 100, 240, 135);

} // namespace

TEST(MiniatureSlide, AnInterruptedSlideReturnsTheCardToItsRealPlace)
{
    MiniatureSlide slide;
    EXPECT_FALSE(slide.isSliding());
    EXPECT_FALSE(slide.settle().has_value());

    const SlideGeometry& first = slide.prepare(card, PopupAnchor::Horizontal::trailing, screen);
    const int firstToken = slide.token();
    EXPECT_EQ(first.window, QRectF(1584, 84, 336, 167));
    EXPECT_EQ(slide.cardRect(true), QRectF(352, 16, 240, 135));
    EXPECT_EQ(slide.cardRect(false), QRectF(16, 16, 240, 135));
    EXPECT_EQ(slide.target(true), QPointF(16, 16));
    EXPECT_EQ(slide.target(false), QPointF(352, 16));

    // Prepared again from the widened window, halfway out: the card's
    // rectangle is still the first one, and only the newer slide counts.
    const SlideGeometry& again = slide.prepare(first.window, PopupAnchor::Horizontal::trailing, screen);
    EXPECT_EQ(again.base, card);
    EXPECT_EQ(again.window, first.window);
    EXPECT_FALSE(slide.isNewest(firstToken));
    EXPECT_TRUE(slide.isNewest(slide.token()));

    EXPECT_EQ(slide.settle(), std::optional(card));
    EXPECT_FALSE(slide.isSliding());
    // The next slide starts from wherever the window is then.
    const QRectF moved = card.translated(0, 200);
    EXPECT_EQ(slide.prepare(moved, PopupAnchor::Horizontal::leading, screen).base, moved);
}
