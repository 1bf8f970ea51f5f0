#pragma once

#include <QObject>
#include <QPointer>

class QWidget;

// Keeps the mouse wheel for scrolling inside one window: sliders, pop-up
// fields, spin boxes and segmented controls take the wheel only while they
// have keyboard focus; otherwise the wheel goes on to the page around them.
// Such controls are also kept from taking the focus through the wheel. The
// guard lives as long as its window and watches every widget in it, also
// the ones a page builds later.
class WheelGuard : public QObject {
    Q_OBJECT
public:
    // Guards `window` and everything in it; owned by `window`.
    static WheelGuard* install(QWidget* window);

    // Whether `widget` is a control that would turn the wheel into a value.
    static bool isValueControl(const QWidget* widget);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    explicit WheelGuard(QWidget* window);

    QPointer<QWidget> m_window;
};
