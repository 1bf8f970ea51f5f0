#pragma once

#include "Views/Popup/MiniatureTimers.h"

// Miniature timers on QTimer (precise, main thread).
class QtMiniatureTimers : public MiniatureTimers {
public:
    std::unique_ptr<Handle> start(double seconds, bool repeats, std::function<void()> fire) override;
};
