#pragma once

#include <QPointF>
#include <QWidget>

#include <functional>
#include <optional>

// The transparent view over a popup's picture that takes its mouse input:
// a click (press and release without a drag), a right click, the scroll
// wheel, a touchpad pinch, drags (pan) and the pointer entering or leaving
// the popup. A press that moves more than 3 points on either axis becomes
// a drag and never a click.
//
// Entering and leaving are those of the whole window area the view covers,
// not of the view alone, so moving onto an overlay button above it is not
// a leave.
class ClickCatchingView : public QWidget {
    Q_OBJECT

public:
    static constexpr double dragThreshold = 3.0;

    explicit ClickCatchingView(QWidget* parent = nullptr);

    std::function<void()> onClick;
    std::function<void()> onRightClick;
    std::function<void()> onMouseEnter;
    std::function<void()> onMouseExit;
    // Scroll amount (positive: away from the user, in the 0.1-point steps
    // of a wheel notch = 10) and the point in this view.
    std::function<void(double, QPointF)> onScroll;
    // Pinch amount (0.1 = 10 % larger) and the point in this view.
    std::function<void(double, QPointF)> onMagnify;
    // The pointer's movement since the last drag report.
    std::function<void(QPointF)> onDrag;
    std::function<bool()> isZoomedIn;

    bool isPointerInside() const { return m_pointerInside; }
    // Re-reads `isZoomedIn` for the open-hand cursor.
    void refreshCursor();

    // The pointer entered or left the area; reports changes only.
    void setPointerInside(bool inside);
    // Whether a point on the screen lies on this view, from where its window
    // was put. Right after a window manager took the window in, the window
    // system may for a moment still map it as lying elsewhere.
    bool coversScreenPoint(const QPoint& point) const;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void watchWindow();

    std::optional<QPointF> m_mouseDown;
    std::optional<QPointF> m_lastDrag;
    bool m_didDrag = false;
    bool m_pointerInside = false;
    QWidget* m_watchedWindow = nullptr;
};
