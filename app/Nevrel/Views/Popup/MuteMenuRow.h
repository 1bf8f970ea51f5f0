#pragma once

#include <QWidget>

#include <functional>

class PaddedLabel;

// One row of the popup's mute menu: highlighted while the pointer is on it;
// a press and a release inside the row pick it.
class MuteMenuRow : public QWidget {
    Q_OBJECT

public:
    explicit MuteMenuRow(const QString& title, QWidget* parent = nullptr);

    std::function<void()> onClick;

    QString title() const;
    bool isHovering() const { return m_hovering; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void setHovering(bool hovering);

    PaddedLabel* m_content;
    bool m_hovering = false;
};
