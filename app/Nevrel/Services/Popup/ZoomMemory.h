#pragma once

#include "Platform/Timers.h"

#include <QPointF>

#include <functional>
#include <memory>
#include <optional>

// What a popup remembers of its picture's zoom: the zoom is saved once it
// has settled (`settleSeconds` after its last change) or at once when the
// popup closes, with pan offsets for the reference width, and a saved zoom
// comes back with pan offsets for the picture's width. Main thread only.
class ZoomMemory {
public:
    struct Zoom {
        double scale = 1.0;
        QPointF pan;
        // The width of the picture's view (0: unknown).
        double width = 0;
    };
    using Save = std::function<void(double scale, QPointF pan)>;

    static constexpr double settleSeconds = 0.4;

    // `current` tells the zoom now; `save` takes what is remembered. Both
    // are asked only when needed; `timers` must outlive the memory.
    ZoomMemory(Timers& timers, std::function<Zoom()> current, Save save);
    ~ZoomMemory();

    // The width to which saved pan offsets refer; none: they are saved and
    // restored as they are.
    std::optional<double> referenceWidth;

    // The zoom changed: it is saved once it settles.
    void changed();
    bool isSavePending() const { return bool(m_pending); }
    // Drops a save that waits for the zoom to settle.
    void cancel();
    // Saves the zoom now.
    void save();
    // The factor that turns saved pan offsets into ones for a picture of
    // `width`.
    double restoreFactor(double width) const;

private:
    Timers& m_timers;
    std::function<Zoom()> m_current;
    Save m_save;
    TimerHandle m_pending;
};
