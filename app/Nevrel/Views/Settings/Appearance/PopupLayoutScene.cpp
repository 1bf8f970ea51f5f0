#include "Views/Settings/Appearance/PopupLayoutScene.h"

#include "Views/Settings/Appearance/SceneGeometry.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

void PopupLayoutScene::paint(QPainter& painter, QSizeF size, ShadowCache* shadows) const
{
    const LayoutPreview::SceneGeometry geometry(size, mirrored, shadows);
    const double t = 100.0 * progress;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    geometry.drawDesktop(painter);
    if (mode == PopupLayoutMode::full) {
        geometry.drawFullPopups(painter, t);
    } else {
        geometry.drawMiniatures(painter, t);
    }
    painter.restore();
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
    if (!std::isfinite(elapsedSeconds)) {
        return 0.0;
    }
    return std::fmod(std::max(0.0, elapsedSeconds), loopSeconds) / loopSeconds;
}

QSizeF PopupLayoutScene::fittedSize(QSizeF offered)
{
    constexpr double aspect = 1.6;
    const double width = std::min(offered.width(), offered.height() * aspect);
    return {std::max(0.0, width), std::max(0.0, width / aspect)};
}
