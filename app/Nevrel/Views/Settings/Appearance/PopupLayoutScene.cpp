/*
 * Turns a mode and a place in the loop into one drawn frame. progressAt() picks the place;
 * paintPopups() and frameKey() scale it by 100, because the Keys tracks are read in percent. The
 * drawing is left to a SceneGeometry that each painting call builds from the canvas size, so
 * nothing is kept between frames.
 */
#include "Views/Settings/Appearance/PopupLayoutScene.h"

#include "Views/Settings/Appearance/Keys.h"
#include "Views/Settings/Appearance/SceneGeometry.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

void PopupLayoutScene::paint(QPainter& painter, QSizeF size, ShadowCache* shadows) const
{
    paintDesktop(painter, size);
    paintPopups(painter, size, shadows);
}

void PopupLayoutScene::paintDesktop(QPainter& painter, QSizeF size)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    LayoutPreview::SceneGeometry(size, false).drawDesktop(painter);
    painter.restore();
}

void PopupLayoutScene::paintPopups(QPainter& painter, QSizeF size, ShadowCache* shadows) const
{
    const LayoutPreview::SceneGeometry geometry(size, mirrored, shadows);
    const double t = 100.0 * progress;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    if (mode == PopupLayoutMode::full) {
        geometry.drawFullPopups(painter, t);
    } else {
        geometry.drawMiniatures(painter, t);
    }
    painter.restore();
}

PopupLayoutScene::FrameKey PopupLayoutScene::frameKey() const
{
    using LayoutPreview::Keys;
    const double t = 100.0 * progress;
    if (mode == PopupLayoutMode::full) {
        // The ten elements not given are 0.0, while a miniature key ends in two 1.0, so keys of
        // different modes never compare equal.
        return {Keys::full1().value(t), Keys::full2().value(t)};
    }
    return {Keys::m1Shift().value(t),
            Keys::m2Shift().value(t),
            Keys::m2Grow().value(t),
            Keys::m3Shift().value(t),
            Keys::m3Top().value(t),
            Keys::overlays().value(t),
            Keys::cursorMove().value(t),
            Keys::cursorOpacity().value(t),
            Keys::barOpacity().value(t),
            Keys::barFill().value(t),
            1.0,
            1.0};
}

double PopupLayoutScene::progressAt(PopupLayoutMode mode, double elapsedSeconds, std::optional<double> fixedProgress,
                                    bool reduceMotion)
{
    if (fixedProgress) {
        return *fixedProgress;
    }
    if (reduceMotion) {
        return mode == PopupLayoutMode::miniature ? 0.55 : 0.5;
    }
    // An infinite time would make fmod() return NaN, which would then reach the tracks.
    if (!std::isfinite(elapsedSeconds)) {
        return 0.0;
    }
    // Example: 8.75 s is 1.75 s into the second round, so 0.25.
    return std::fmod(std::max(0.0, elapsedSeconds), loopSeconds) / loopSeconds;
}

QSizeF PopupLayoutScene::fittedSize(QSizeF offered)
{
    constexpr double aspect = 1.6;
    // The scarcer side decides: 400 x 150 gives min(400, 240) = 240 and so 240 x 150.
    const double width = std::min(offered.width(), offered.height() * aspect);
    return {std::max(0.0, width), std::max(0.0, width / aspect)};
}
