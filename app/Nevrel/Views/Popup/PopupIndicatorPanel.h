#pragma once

#include "Views/Popup/MiniatureIndicator.h"

#include <QColor>
#include <QWidget>

class QVariantAnimation;

// The thin graphic beside a miniature at the screen edge, in a see-through
// panel that never takes a click or the focus: a vertical track that fills
// with yellow from the top while the pointer rests on the miniature (the
// time until it expands), and a line under the miniature that shrinks with
// the remaining auto-close time and turns yellow in its last seconds. The
// presenter keeps the panel 12 points larger than the miniature on every
// side (IndicatorGeometry). The window's shape holds only the parts that
// are drawn, so even without a compositor the miniature stays visible.
class PopupIndicatorPanel
    : public QWidget
    , public MiniatureIndicator {
    Q_OBJECT

public:
    static inline const QColor yellow{255, 216, 77};
    static inline const QColor trackColor{255, 255, 255, qRound(0.18 * 255)};
    static inline const QColor lineColor{255, 255, 255, qRound(0.75 * 255)};
    // How long the track fades in and out.
    static constexpr double trackFade = 0.05;

    explicit PopupIndicatorPanel(PopupAnchor::Horizontal side);
    ~PopupIndicatorPanel() override;
    // A panel shared with the presenter; it is deleted from the event loop.
    static std::shared_ptr<MiniatureIndicator> make(PopupAnchor::Horizontal side);

    void setSide(PopupAnchor::Horizontal side) override;
    void layoutLayers() override;
    void startHoverBar() override;
    void stopHoverBar(bool animated) override;
    void showRest(const MiniatureRestIndicator& state) override;
    Rect frame() const override;
    void setFrame(const Rect& frame) override;
    void orderFront() override;
    void close() override;

    // What is drawn now, for tests.
    PopupAnchor::Horizontal side() const { return m_side; }
    MiniatureRestIndicator rest() const { return m_rest; }
    bool isHoverActive() const { return m_hoverActive; }
    double trackOpacity() const { return m_trackOpacity; }
    // 0...1 of the track's height.
    double fillProgress() const { return m_fill; }
    // The parts in widget coordinates (y-down).
    QRectF trackRect() const;
    QRectF fillRect() const;
    QRectF lineRect() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void fadeTrack(double to, double seconds);
    // Repaints and fits the window's shape to what is drawn; hides the
    // window while nothing is.
    void refresh();

    PopupAnchor::Horizontal m_side;
    MiniatureRestIndicator m_rest = MiniatureRestIndicator::neutral();
    bool m_hoverActive = false;
    double m_trackOpacity = 0;
    double m_fill = 0;
    // Shown by the presenter and not closed since.
    bool m_ordered = false;
    QVariantAnimation* m_trackAnimation;
    QVariantAnimation* m_fillAnimation;
};
