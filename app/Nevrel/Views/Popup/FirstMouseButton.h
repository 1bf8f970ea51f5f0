#pragma once

#include <QPushButton>

// A flat button of a popup that acts on the first click, without taking the
// keyboard focus (popups never take it): dark translucent capsule, white
// semibold title.
class FirstMouseButton : public QPushButton {
    Q_OBJECT

public:
    explicit FirstMouseButton(const QString& title, QWidget* parent = nullptr);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
};
