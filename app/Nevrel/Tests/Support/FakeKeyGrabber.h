#pragma once

#include "Platform/KeyGrabber.h"

#include <QList>
#include <QPair>

// A desktop in memory: keeps the grabs, refuses the combinations another
// "program" holds, and delivers a press only when a grab covers it, as an X
// server does.
class FakeKeyGrabber : public KeyGrabber {
    Q_OBJECT
public:
    using Grab = QPair<CameraHotkey::HotkeyStep, Modifiers>;

    bool available = true;
    QList<CameraHotkey::HotkeyStep> heldElsewhere;
    QList<Grab> grabs;
    int grabCalls = 0;

    bool isAvailable() const override { return available; }

    int grab(const CameraHotkey::HotkeyStep& step, Modifiers modifiers) override
    {
        ++grabCalls;
        if (!available) {
            return noDesktop;
        }
        for (const CameraHotkey::HotkeyStep& held : heldElsewhere) {
            if (held.keyCode == step.keyCode &&
                (modifiers == Modifiers::any || held.carbonModifiers == step.carbonModifiers)) {
                return takenByOtherProgram;
            }
        }
        if (!grabs.contains(Grab{step, modifiers})) {
            grabs.append(Grab{step, modifiers});
        }
        return grabbed;
    }

    void ungrab(const CameraHotkey::HotkeyStep& step, Modifiers modifiers) override
    {
        if (modifiers == Modifiers::any) {
            // As on X: releasing a key for any modifiers releases every grab of it.
            grabs.removeIf([&](const Grab& grab) { return grab.first.keyCode == step.keyCode; });
        } else {
            grabs.removeAll(Grab{step, modifiers});
        }
    }

    bool isGrabbed(quint16 keyCode, quint32 modifiers, Modifiers mode = Modifiers::exact) const
    {
        return grabs.contains(Grab{CameraHotkey::HotkeyStep{keyCode, modifiers}, mode});
    }

    // The user presses a combination; true when a grab took it.
    bool press(quint16 keyCode, quint32 modifiers)
    {
        for (const Grab& grab : grabs) {
            if (grab.first.keyCode == keyCode &&
                (grab.second == Modifiers::any || grab.first.carbonModifiers == modifiers)) {
                emit keyPressed(keyCode, modifiers);
                return true;
            }
        }
        return false;
    }
};
