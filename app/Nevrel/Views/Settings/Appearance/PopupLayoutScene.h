#pragma once

#include "AppCore/PopupLayoutMode.h"

#include <QSizeF>

#include <array>
#include <optional>

class QPainter;
class ShadowCache;

// One frame of the popup layout preview: the desktop, then the full popups
// or the miniatures at `progress` (0...1 of the 7-second loop).
struct PopupLayoutScene {
    PopupLayoutMode mode = PopupLayoutMode::miniature;
    double progress = 0.0;
    bool mirrored = false;

    static constexpr double loopSeconds = 7.0;

    // Draws onto a canvas of `size` at the painter's origin.
    void paint(QPainter& painter, QSizeF size, ShadowCache* shadows = nullptr) const;
    // The parts of `paint`: the still desktop, and what moves over it.
    static void paintDesktop(QPainter& painter, QSizeF size);
    void paintPopups(QPainter& painter, QSizeF size, ShadowCache* shadows = nullptr) const;

    // Every moving quantity of the frame; two progress values with the same
    // key draw the same picture.
    using FrameKey = std::array<double, 12>;
    FrameKey frameKey() const;

    // The progress to draw: `fixedProgress` when set; else, under reduced
    // motion, the still frame where everything is in place (0.55 miniature,
    // 0.5 full); else the place in the loop `elapsedSeconds` after its start
    // (a clock set back before the start gives 0).
    static double progressAt(PopupLayoutMode mode, double elapsedSeconds, std::optional<double> fixedProgress,
                             bool reduceMotion);
    // The largest rectangle of aspect 1.6 (width : height) centred in `offered`.
    static QSizeF fittedSize(QSizeF offered);
};
