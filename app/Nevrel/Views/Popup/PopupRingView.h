#pragma once

#include <QWidget>

// The popup's edge, drawn above its picture: the 1-point ring, and with a
// compositor the see-through rounded corners (it clears what lies outside
// the rounded rectangle). Never hit by the mouse.
class PopupRingView : public QWidget {
    Q_OBJECT

public:
    static constexpr qreal cornerRadius = 12.0;

    PopupRingView(bool rounded, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool m_rounded;
};
