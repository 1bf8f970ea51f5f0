#pragma once

#include <QTimer>
#include <QWidget>

// The small spinning arc of a loading miniature; turns only while shown.
class SpinnerView : public QWidget {
    Q_OBJECT

public:
    explicit SpinnerView(QWidget* parent = nullptr);

    void start();
    void stop();
    bool isSpinning() const { return m_spinning; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QTimer m_timer;
    int m_angle = 0;
    bool m_spinning = false;
};
