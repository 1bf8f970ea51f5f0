#pragma once

#include "Platform/DesktopWindow.h"

// Panels on platforms without X11: only what Qt's window flags give
// (frameless, on top, no focus). Translucency is assumed to work, as every
// Wayland and offscreen surface has an alpha channel.
class QtDesktopWindow : public DesktopWindow {
public:
    void preparePanel(QWindow* window) override;
    void panelShown(QWindow* window) override;
    bool compositorActive() const override { return true; }
};
