#pragma once

#include <QWidget>

#include <functional>

// A row of one of the popup's menus: filled with the accent colour, its
// corners rounded, while the pointer is on it. The row keeps the press to
// itself; a left button that comes up over the row picks it, so dragging
// off cancels the pick.
class PopupMenuRow : public QWidget {
    Q_OBJECT

public:
    std::function<void()> onClick;

    bool isHovering() const { return m_hovering; }

protected:
    explicit PopupMenuRow(QWidget* parent);

    // The row's texts take the colours of the new state.
    virtual void hoverChanged() = 0;

    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void setHovering(bool hovering);

    bool m_hovering = false;
};
