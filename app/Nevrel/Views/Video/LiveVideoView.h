#pragma once

#include "Services/Popup/LiveStream.h"
#include "Services/Popup/VideoZoom.h"

#include <QPointF>
#include <QRectF>
#include <QString>
#include <QWidget>

#include <optional>

class ConnectionRouter;
class TunnelController;

// The live picture of one camera inside a popup. It paints the picture of
// its stream (see LiveStream: route, watchdogs, reconnects, volume), which
// starts once the view lies in a window, zoomed, panned and cropped as its
// VideoZoom says.
//
// Points, pans and crops are in the view's y-up space (see VideoGeometry).
// Main thread only.
class LiveVideoView : public QWidget {
    Q_OBJECT

public:
    using PlayerFactory = LiveStream::PlayerFactory;
    using WatchdogTiming = LiveStream::WatchdogTiming;

    // Plays through the players `playerFactory` makes, its watchdogs on
    // `timers`; reconnects on the router's route changes and the tunnel's
    // connection resets. Router, tunnel and timers must outlive the view.
    LiveVideoView(ConnectionRouter& router, TunnelController& tunnel, PlayerFactory playerFactory, Timers& timers,
                  QWidget* parent = nullptr);
    ~LiveVideoView() override;

    LiveStream& stream() { return m_stream; }
    const LiveStream& stream() const { return m_stream; }

    // Ends the playback and resets zoom and pan; crop, sound and volume stay.
    void stop();

    void setZoom(double scale, QPointF point);
    void applyCrop(std::optional<QRectF> crop);
    void applyZoom(double scale, QPointF pan);
    // Moves a zoomed picture by a drag; does nothing at scale 1.
    void pan(QPointF delta);

    const VideoZoom& zoom() const { return m_zoom; }
    double zoomScale() const { return m_zoom.scale(); }
    QPointF panOffset() const { return m_zoom.pan(); }
    std::optional<QRectF> crop() const { return m_zoom.crop(); }
    bool keepsViewportOnResize() const { return m_zoom.keepsViewportOnResize(); }
    void setKeepsViewportOnResize(bool keeps) { m_zoom.setKeepsViewportOnResize(keeps); }

    // The picture's rectangle in y-up view space.
    QRectF videoFrame() const;

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    bool isInWindow() const;
    void frameAvailable();
    void layoutVideo();

    LiveStream m_stream;

    VideoZoom m_zoom;

    // A picture arrived that no paint has shown yet.
    bool m_framePending = false;
};
