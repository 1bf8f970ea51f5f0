#pragma once

// Durations, in seconds, shared by the miniature presenter and the hover
// guard.
class MiniatureTiming {
public:
    MiniatureTiming() = delete;

    // Animated moves of miniatures.
    static constexpr double move = 0.3;
    // Rest on an armed miniature before it expands.
    static constexpr double hover = 0.5;
    static constexpr double hoverBarFade = 0.05;
    static constexpr double overlayFadeIn = 0.18;
    // Time the pointer has to come back before an expanded miniature collapses.
    static constexpr double grace = 2.0;
};
