#pragma once

#include "AppCore/Date.h"

#include <QString>
#include <QTimer>
#include <QWidget>

#include <functional>

// The capsule with the camera's name and the event time at the top of a
// popup. Its text comes from a function of the current time, refreshed at
// every whole second while the chip is in a shown window. Clicks pass
// through it to the video.
class OverlayChipView : public QWidget {
    Q_OBJECT

public:
    using TextFunction = std::function<QString(Date)>;
    using Clock = std::function<Date()>;

    OverlayChipView(TextFunction text, Clock clock, QWidget* parent = nullptr);

    QString text() const { return m_text; }
    // The live picture stands still: the chip's text greys out.
    void setStale(bool stale);
    bool isStale() const { return m_stale; }
    bool isTicking() const { return m_timer.isActive(); }
    // Milliseconds from `now` to the next whole second.
    static int msToNextSecond(Date now);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void refresh();
    void tick();

    TextFunction m_textFunction;
    Clock m_clock;
    QString m_text;
    QTimer m_timer;
    bool m_stale = false;
};
