#pragma once

#include "Views/Popup/MiniatureIndicator.h"

#include <QElapsedTimer>
#include <QTimer>
#include <QWidget>

#include <memory>

// A see-through, click-through panel around a miniature window: a bar on
// the screen-edge side fills while the pointer rests on the miniature, and a
// thin line below the card shows the remaining auto-close time (orange in
// its last seconds).
class EdgeIndicatorPanel : public QWidget, public MiniatureIndicator {
    Q_OBJECT

public:
    explicit EdgeIndicatorPanel(PopupAnchor::Horizontal side);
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

    PopupAnchor::Horizontal side() const { return m_side; }
    MiniatureRestIndicator rest() const { return m_rest; }
    // 0...1 fill of the hover bar.
    double hoverFill() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    PopupAnchor::Horizontal m_side;
    MiniatureRestIndicator m_rest = MiniatureRestIndicator::neutral();
    bool m_hoverRunning = false;
    QElapsedTimer m_hoverStarted;
    QTimer m_repaint;
};
