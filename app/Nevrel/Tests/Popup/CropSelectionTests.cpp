#include "Views/Popup/CropSelection.h"
#include "Views/Popup/CropSelectionView.h"

#include "ScreenGrab.h"

#include <QTest>

#include <gtest/gtest.h>

namespace {

const QSizeF view(400, 300);

CropSelection withRect(const QRectF& rect)
{
    CropSelection selection;
    selection.setRect(rect);
    return selection;
}

// Press at `from`, drag to `to`, release.
QRectF gesture(CropSelection& selection, QPointF from, QPointF to)
{
    selection.press(from);
    selection.drag(to, view);
    selection.release();
    return selection.rect();
}

} // namespace

TEST(CropSelection, DrawsTheSameRectangleInEitherDirection)
{
    CropSelection forward;
    CropSelection backward;
    EXPECT_EQ(gesture(forward, {50, 40}, {250, 200}), QRectF(50, 40, 200, 160));
    EXPECT_EQ(gesture(backward, {250, 200}, {50, 40}), QRectF(50, 40, 200, 160));
}

TEST(CropSelection, ASmallNewSelectionDisappearsAtTheRelease)
{
    CropSelection selection;
    EXPECT_TRUE(selection.press({10, 10}));
    EXPECT_EQ(selection.rect(), QRectF(10, 10, 0, 0));
    selection.drag({49, 200}, view);
    EXPECT_TRUE(selection.release());
    EXPECT_EQ(selection.rect(), QRectF());
}

TEST(CropSelection, UsableFromFortyByForty)
{
    EXPECT_TRUE(CropSelection::isUsable(QRectF(0, 0, 40, 40)));
    EXPECT_FALSE(CropSelection::isUsable(QRectF(0, 0, 39.9, 200)));
    EXPECT_FALSE(CropSelection::isUsable(QRectF(0, 0, 200, 39.9)));
}

TEST(CropSelection, EachHandleMovesOnlyItsOwnEdges)
{
    const QRectF start(100, 50, 200, 150); // right 300, bottom 200
    struct Row {
        CropSelection::Handle handle;
        QPointF grab;
        QPointF to;
        QRectF expected;
    };
    const Row rows[] = {
        {CropSelection::Handle::topLeft, {100, 50}, {80, 30}, {80, 30, 220, 170}},
        {CropSelection::Handle::top, {200, 50}, {999, 30}, {100, 30, 200, 170}},
        {CropSelection::Handle::topRight, {300, 50}, {320, 60}, {100, 60, 220, 140}},
        {CropSelection::Handle::right, {300, 125}, {350, 0}, {100, 50, 250, 150}},
        {CropSelection::Handle::bottomRight, {300, 200}, {310, 250}, {100, 50, 210, 200}},
        {CropSelection::Handle::bottom, {200, 200}, {0, 260}, {100, 50, 200, 210}},
        {CropSelection::Handle::bottomLeft, {100, 200}, {90, 210}, {90, 50, 210, 160}},
        {CropSelection::Handle::left, {100, 125}, {120, 299}, {120, 50, 180, 150}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(int(row.handle));
        CropSelection selection = withRect(start);
        EXPECT_EQ(gesture(selection, row.grab, row.to), row.expected);
    }
}

TEST(CropSelection, HandlesWinOverTheInsideAndNeedAUsableRectangle)
{
    // A press 4 points inside the corner resizes rather than moves.
    CropSelection selection = withRect(QRectF(100, 50, 200, 150));
    EXPECT_EQ(gesture(selection, {104, 54}, {60, 20}), QRectF(60, 20, 240, 180));

    // The handle square has its right and bottom edges outside.
    EXPECT_TRUE(CropSelection::handleContains(CropSelection::Handle::topLeft, QRectF(100, 50, 200, 150), {95, 45}));
    EXPECT_FALSE(CropSelection::handleContains(CropSelection::Handle::topLeft, QRectF(100, 50, 200, 150), {105, 50}));

    // On a selection narrower than 40 a handle starts a new selection.
    CropSelection narrow = withRect(QRectF(100, 50, 30, 150));
    EXPECT_TRUE(narrow.press({100, 50}));
    EXPECT_EQ(narrow.rect(), QRectF(100, 50, 0, 0));
}

TEST(CropSelection, DraggingTheLeftHandlePastTheRightEdgeTurnsTheRectangleAround)
{
    CropSelection selection = withRect(QRectF(100, 50, 200, 150));
    EXPECT_EQ(gesture(selection, {100, 125}, {380, 125}), QRectF(300, 50, 80, 150));
    const auto crop = selection.normalizedCrop(view);
    ASSERT_TRUE(crop.has_value());
    EXPECT_DOUBLE_EQ(crop->x, 300.0 / 400.0);
}

TEST(CropSelection, MovingKeepsTheSizeAgainstEveryEdge)
{
    struct Row {
        const char* name;
        QPointF to;
        QRectF expected;
    };
    // Grabbed in the middle (200, 125) of (100, 50, 200, 150).
    const Row rows[] = {
        {"right edge", {390, 125}, {200, 50, 200, 150}},
        {"bottom edge", {200, 290}, {100, 150, 200, 150}},
        {"left edge", {10, 125}, {0, 50, 200, 150}},
        {"top edge", {200, 0}, {100, 0, 200, 150}},
        {"pointer outside the view", {900, 900}, {200, 150, 200, 150}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        CropSelection selection = withRect(QRectF(100, 50, 200, 150));
        selection.press({200, 125});
        selection.drag(row.to, view);
        EXPECT_EQ(selection.rect(), row.expected);
        selection.release();
        EXPECT_EQ(selection.rect(), row.expected);
    }
}

TEST(CropSelection, EveryDragStartsFromThePressSoAClampedRectangleRegainsItsSize)
{
    CropSelection selection = withRect(QRectF(100, 50, 200, 150));
    selection.press({300, 200}); // bottom-right handle
    selection.drag({500, 400}, view);
    EXPECT_EQ(selection.rect(), QRectF(100, 50, 300, 250));
    selection.drag({320, 220}, view);
    EXPECT_EQ(selection.rect(), QRectF(100, 50, 220, 170));
}

TEST(CropSelection, NormalizedCropMeasuresYFromTheBottom)
{
    CropSelection selection = withRect(QRectF(100, 50, 200, 150));
    const auto crop = selection.normalizedCrop(view);
    ASSERT_TRUE(crop.has_value());
    EXPECT_DOUBLE_EQ(crop->x, 0.25);
    EXPECT_DOUBLE_EQ(crop->y, 1.0 / 3.0);
    EXPECT_DOUBLE_EQ(crop->width, 0.5);
    EXPECT_DOUBLE_EQ(crop->height, 0.5);
    EXPECT_EQ(crop->originalWidth, 0.0);
    EXPECT_FALSE(selection.normalizedCrop(QSizeF(0, 300)).has_value());
    EXPECT_FALSE(withRect(QRectF(0, 0, 39, 100)).normalizedCrop(view).has_value());
}

TEST(CropSelection, CursorsFollowTheHandlesAndTheInside)
{
    const CropSelection selection = withRect(QRectF(100, 50, 200, 150));
    EXPECT_EQ(selection.cursorAt({100, 50}), CropSelection::Cursor::crosshair);
    EXPECT_EQ(selection.cursorAt({200, 50}), CropSelection::Cursor::resizeUpDown);
    EXPECT_EQ(selection.cursorAt({300, 125}), CropSelection::Cursor::resizeLeftRight);
    EXPECT_EQ(selection.cursorAt({180, 120}), CropSelection::Cursor::openHand);
    EXPECT_EQ(selection.cursorAt({20, 20}), CropSelection::Cursor::none);
    EXPECT_EQ(withRect(QRectF(0, 0, 30, 30)).cursorAt({15, 15}), CropSelection::Cursor::none);
}

TEST(CropSelectionView, AClickOnAnEmptyViewReportsTwiceAndLeavesNoSelection)
{
    ScreenGrab::ensureApplication();
    CropSelectionView widget;
    widget.resize(400, 300);
    int changes = 0;
    widget.onSelectionChanged = [&] { ++changes; };
    QTest::mouseClick(&widget, Qt::LeftButton, Qt::NoModifier, QPoint(120, 80));
    EXPECT_EQ(changes, 2);
    EXPECT_EQ(widget.cropRect(), QRectF());

    QTest::mousePress(&widget, Qt::LeftButton, Qt::NoModifier, QPoint(20, 20));
    QTest::mouseMove(&widget, QPoint(220, 170));
    QTest::mouseRelease(&widget, Qt::LeftButton, Qt::NoModifier, QPoint(220, 170));
    EXPECT_EQ(widget.cropRect(), QRectF(20, 20, 200, 150));
    EXPECT_TRUE(widget.normalizedCrop().has_value());
}
