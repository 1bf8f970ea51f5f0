#pragma once

#include "Views/Popup/CropSelection.h"

#include <QWidget>

#include <functional>

// The crop editor over a camera's live picture: the user draws a
// rectangle, moves it and resizes it by eight round handles; outside it the
// picture is dimmed. The logic is CropSelection's; this view forwards the
// mouse and paints.
class CropSelectionView : public QWidget {
    Q_OBJECT

public:
    explicit CropSelectionView(QWidget* parent = nullptr);

    QRectF cropRect() const { return m_selection.rect(); }
    void setCropRect(const QRectF& rect);
    std::optional<CameraCrop> normalizedCrop() const;

    // Told after every change of the rectangle by the mouse.
    std::function<void()> onSelectionChanged;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void changed();
    void updateCursor(QPointF point);

    CropSelection m_selection;
};
