#pragma once

// Headless stand-ins for the miniature presenter's window, indicator,
// animator and timers, all driven by one FakeClock.
#include "FakeClock.h"
#include "Support/FakeTimers.h"

#include "Views/Popup/MiniatureAnimator.h"
#include "Views/Popup/MiniatureIndicator.h"
#include "Views/Popup/MiniatureWindow.h"

#include <QList>

#include <algorithm>
#include <map>
#include <memory>
#include <vector>

struct FakeMiniatureWindow : MiniatureWindow {
    struct VolumeCall {
        double volume;
        double ramp;
    };

    Hooks hooks;
    bool hooksCleared = false;
    bool miniature = true;
    std::optional<double> zoomReferenceWidth;
    QList<VolumeCall> volumes;
    bool compact = true;
    QList<bool> compactAnimated;
    bool paused = false;
    bool held = false;
    int closes = 0;
    bool clockStarted = false;
    std::optional<AutoCloseClock> autoClock;
    double autoCloseSeconds = 10;
    FakeClock* clockSource = nullptr;
    std::function<void()> pictureWaiter;
    double pictureTimeout = 0;
    int slideToken = 0;
    QList<bool> slides; // in / out, in order
    QList<bool> slidesAnimated;
    std::function<void()> slideCompletion;
    int slideCompletionToken = -1;
    Rect rect;
    bool visible = false;
    bool ignoresMouse = false;
    // Called when the window has closed (the controller's remove).
    std::function<void()> onClosed;

    void installHooks(Hooks h) override
    {
        hooks = std::move(h);
        hooksCleared = false;
    }
    void clearHooks() override
    {
        hooks = {};
        hooksCleared = true;
    }
    bool isMiniature() const override { return miniature; }
    void setZoomReferenceWidth(double width) override { zoomReferenceWidth = width; }
    void setVolume(double volume, double ramp) override { volumes.append({volume, ramp}); }
    void setCompact(bool c, bool animated) override
    {
        compact = c;
        if (!c)
            compactAnimated.append(animated);
    }
    void setAutoClosePaused(bool p) override
    {
        paused = p;
        if (autoClock)
            autoClock->setPaused(p, clockSource->now());
    }
    bool isHeldOpen() const override { return held; }
    void finishClose() override
    {
        if (closes++ == 0) {
            visible = false;
            if (onClosed)
                onClosed();
        }
    }
    void startAutoCloseClock() override
    {
        clockStarted = true;
        autoClock = AutoCloseClock(autoCloseSeconds, clockSource->now(), paused);
    }
    std::optional<AutoCloseClock> clock() const override { return autoClock; }
    void whenPictureShown(double timeout, std::function<void()> action) override
    {
        pictureTimeout = timeout;
        pictureWaiter = std::move(action);
    }
    void showPicture()
    {
        if (auto waiter = std::exchange(pictureWaiter, nullptr))
            waiter();
    }
    void prepareSlide(PopupAnchor::Horizontal, const Rect&, bool) override { ++slideToken; }
    void slideCard(bool in, const QEasingCurve&, bool animated, std::function<void()> completion) override
    {
        slides.append(in);
        slidesAnimated.append(animated);
        if (!animated) {
            completion();
            return;
        }
        slideCompletion = std::move(completion);
        slideCompletionToken = slideToken;
    }
    // Ends the running slide; a slide prepared since voids its completion.
    void endSlide()
    {
        auto completion = std::exchange(slideCompletion, nullptr);
        if (completion && slideCompletionToken == slideToken)
            completion();
    }
    Rect frame() const override { return rect; }
    void setFrame(const Rect& f) override { rect = f; }
    bool isVisible() const override { return visible; }
    void setIgnoresMouseEvents(bool ignores) override { ignoresMouse = ignores; }
    void orderFront() override { visible = true; }
};

struct FakeIndicator : MiniatureIndicator {
    PopupAnchor::Horizontal side;
    int layouts = 0;
    bool hoverBar = false;
    QList<bool> hoverBarStops; // animated?
    MiniatureRestIndicator rest = MiniatureRestIndicator::neutral();
    Rect rect;
    bool front = false;
    bool closed = false;

    explicit FakeIndicator(PopupAnchor::Horizontal s)
        : side(s)
    {
    }
    void setSide(PopupAnchor::Horizontal s) override { side = s; }
    void layoutLayers() override { ++layouts; }
    void startHoverBar() override { hoverBar = true; }
    void stopHoverBar(bool animated) override
    {
        hoverBar = false;
        hoverBarStops.append(animated);
    }
    void showRest(const MiniatureRestIndicator& state) override { rest = state; }
    Rect frame() const override { return rect; }
    void setFrame(const Rect& f) override { rect = f; }
    void orderFront() override { front = true; }
    void close() override { closed = true; }
};

// Animations stay running until finished or stopped by hand; completions
// are queued and run by `flush()`, as the event loop would.
struct FakeAnimator : MiniatureAnimator {
    struct Running {
        MiniatureIndicator* panel;
        Rect target;
        Rect panelTarget;
        QEasingCurve curve;
        std::function<void()> completion;
    };
    std::map<MiniatureWindow*, Running> running;
    std::vector<std::function<void()>> queued;
    int started = 0;

    void animate(MiniatureWindow& window, MiniatureIndicator& panel, const Rect& target, const Rect& panelTarget,
                 double, const QEasingCurve& curve, std::function<void()> completion) override
    {
        stop(window);
        running[&window] = Running{&panel, target, panelTarget, curve, std::move(completion)};
        ++started;
    }
    void stop(MiniatureWindow& window) override
    {
        const auto found = running.find(&window);
        if (found == running.end())
            return;
        queued.push_back(std::move(found->second.completion));
        running.erase(found);
    }
    // Moves `window` part of the way (0...1) without ending the animation.
    void advance(MiniatureWindow& window, double fraction)
    {
        const Running& r = running.at(&window);
        const Rect from = window.frame();
        window.setFrame(Rect(from.minX() + (r.target.minX() - from.minX()) * fraction,
                             from.minY() + (r.target.minY() - from.minY()) * fraction,
                             from.width() + (r.target.width() - from.width()) * fraction,
                             from.height() + (r.target.height() - from.height()) * fraction));
    }
    void finishAll()
    {
        auto all = std::move(running);
        running.clear();
        for (auto& [window, r] : all) {
            window->setFrame(r.target);
            r.panel->setFrame(r.panelTarget);
            queued.push_back(std::move(r.completion));
        }
        flush();
    }
    void flush()
    {
        while (!queued.empty()) {
            auto next = std::move(queued.front());
            queued.erase(queued.begin());
            if (next)
                next();
        }
    }
};
