/*
 * Feeds mouse positions to a CropSelection, which holds the whole state, and paints its rectangle.
 * When the selection reports a change, the view repaints and then tells its owner. The widget's
 * current size goes along as the bounds with each drag and each normalized crop, while the
 * rectangle itself stays in view coordinates and is not scaled when the view is resized.
 */
#include "Views/Popup/CropSelectionView.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

CropSelectionView::CropSelectionView(QWidget* parent)
    : QWidget(parent)
{
    // Moves must arrive without a held button too, or the cursor could not follow the handles.
    setMouseTracking(true);
    setAttribute(Qt::WA_NoSystemBackground);
}

void CropSelectionView::setCropRect(const QRectF& rect)
{
    // Repaints without calling onSelectionChanged, so an owner that sets the rectangle has to
    // update its own state.
    m_selection.setRect(rect);
    update();
}

std::optional<CameraCrop> CropSelectionView::normalizedCrop() const
{
    return m_selection.normalizedCrop(QSizeF(size()));
}

void CropSelectionView::changed()
{
    update();
    if (onSelectionChanged)
        onSelectionChanged();
}

void CropSelectionView::updateCursor(QPointF point)
{
    switch (m_selection.cursorAt(point)) {
    case CropSelection::Cursor::crosshair:
        setCursor(Qt::CrossCursor);
        break;
    case CropSelection::Cursor::resizeUpDown:
        setCursor(Qt::SizeVerCursor);
        break;
    case CropSelection::Cursor::resizeLeftRight:
        setCursor(Qt::SizeHorCursor);
        break;
    case CropSelection::Cursor::openHand:
        setCursor(Qt::OpenHandCursor);
        break;
    case CropSelection::Cursor::none:
        unsetCursor();
        break;
    }
}

void CropSelectionView::mousePressEvent(QMouseEvent* event)
{
    event->accept();
    if (event->button() != Qt::LeftButton)
        return;
    // Taking hold of a usable rectangle changes nothing yet; only starting a new one does.
    if (m_selection.press(event->position()))
        changed();
}

void CropSelectionView::mouseMoveEvent(QMouseEvent* event)
{
    event->accept();
    // The cursor keeps its shape during a drag, even when the pointer runs off the handle.
    if (!m_selection.isDragging()) {
        updateCursor(event->position());
        return;
    }
    if (m_selection.drag(event->position(), QSizeF(size())))
        changed();
}

void CropSelectionView::mouseReleaseEvent(QMouseEvent* event)
{
    event->accept();
    if (event->button() != Qt::LeftButton)
        return;
    // True only when a new rectangle was too small and has been dropped.
    if (m_selection.release())
        changed();
    // Comes after the release, since the rectangle under the pointer may be gone or may have
    // moved.
    updateCursor(event->position());
}

void CropSelectionView::paintEvent(QPaintEvent*)
{
    // While a new rectangle is below the minimum size, the picture stays undimmed and no frame is
    // drawn.
    if (!m_selection.isUsable())
        return;
    const QRectF selection = m_selection.rect();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath dimmed;
    // A point in the selection lies in both rectangles and counts twice, so the odd-even rule
    // leaves it unfilled and only the outside is dimmed.
    dimmed.setFillRule(Qt::OddEvenFill);
    dimmed.addRect(QRectF(rect()));
    dimmed.addRect(selection);
    painter.fillPath(dimmed, QColor(0, 0, 0, int(0.45 * 255)));
    painter.setPen(QPen(Qt::white, 2));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(selection);
    const double radius = CropSelection::handleDiameter / 2.0;
    painter.setPen(QPen(QColor(0, 0, 0, int(0.6 * 255)), 1));
    painter.setBrush(Qt::white);
    // Drawn after the frame so that the handles cover its line.
    for (CropSelection::Handle handle : CropSelection::allHandles)
        painter.drawEllipse(CropSelection::handlePoint(handle, selection), radius, radius);
}
