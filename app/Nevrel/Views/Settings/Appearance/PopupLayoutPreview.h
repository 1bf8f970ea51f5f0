#pragma once

#include "Views/Settings/Appearance/PopupLayoutScene.h"
#include "Views/Settings/Appearance/ShadowCache.h"

#include "AppCore/PopupLayoutMode.h"

#include <QDateTime>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <optional>

// A small looping picture of a desktop on which popups behave as in one
// layout mode. It animates on a ~16 ms timer only while it is visible;
// with a fixed progress or under reduced motion it stands still.
class PopupLayoutPreview : public QWidget {
    Q_OBJECT
public:
    using Clock = std::function<QDateTime()>;

    PopupLayoutPreview(PopupLayoutMode mode, bool mirrored, QDateTime start,
                       std::optional<double> fixedProgress = std::nullopt, QWidget* parent = nullptr);

    void setMirrored(bool mirrored);
    bool isMirrored() const { return m_mirrored; }
    PopupLayoutMode mode() const { return m_mode; }
    void setReduceMotion(bool on);
    // Tests and benchmarks: where the time comes from.
    void setClock(Clock clock);

    // The progress the next frame shows.
    double currentProgress() const;
    bool isAnimating() const { return m_timer.isActive(); }
    // The picture's rectangle (aspect 1.6, centred).
    QRectF sceneRect() const;

    QSize sizeHint() const override { return {240, 150}; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void updateTimer();
    // A tick repaints only when the picture would change.
    void tick();

    PopupLayoutMode m_mode;
    bool m_mirrored;
    QDateTime m_start;
    std::optional<double> m_fixedProgress;
    bool m_reduceMotion = false;
    Clock m_clock;
    QTimer m_timer;
    ShadowCache m_shadows;
    // The desktop never moves: drawn once per size.
    QImage m_desktop;
    std::optional<PopupLayoutScene::FrameKey> m_painted;
};
