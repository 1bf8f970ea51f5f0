#pragma once

#include <QTimer>
#include <QWidget>

// The small spinning arc of a loading miniature. Its clock runs only while
// it spins and is on screen: a spinner in a window made ahead, or one that
// is hidden, wakes nobody.
class SpinnerView : public QWidget {
    Q_OBJECT

public:
    explicit SpinnerView(QWidget* parent = nullptr);

    void start();
    void stop();
    bool isSpinning() const { return m_spinning; }
    // Whether its clock runs.
    bool isTurning() const { return m_timer.isActive(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void follow();

    QTimer m_timer;
    int m_angle = 0;
    bool m_spinning = false;
};
