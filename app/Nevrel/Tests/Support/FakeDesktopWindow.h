#pragma once

#include "Platform/DesktopWindow.h"

#include <functional>

// A desktop whose compositor answer the test picks; counts what the
// windows asked of it. `gone` runs when it is destroyed.
class FakeDesktopWindow : public DesktopWindow {
public:
    ~FakeDesktopWindow() override
    {
        if (gone)
            gone();
    }

    void preparePanel(QWindow*) override { ++prepared; }
    void panelShown(QWindow*) override { ++shown; }
    bool compositorActive() const override { return compositor; }

    bool compositor = false;
    int prepared = 0;
    int shown = 0;
    std::function<void()> gone;
};
