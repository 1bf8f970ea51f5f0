#pragma once

#include "Models/CameraHotkey.h"

#include <QObject>

// Takes single key combinations away from the whole desktop: once a
// combination is grabbed, pressing it anywhere reaches `keyPressed` and no
// other program sees it. Nothing but the grabbed combinations is ever read.
class KeyGrabber : public QObject {
    Q_OBJECT
public:
    // Whether the step's modifiers must match exactly, or any modifiers held
    // with the key count (the second key of a two-step hotkey).
    enum class Modifiers { exact, any };

    // Results of grab(): 0 or the desktop's own error code (10 when another
    // program holds the combination), or one of these.
    static constexpr int grabbed = 0;
    static constexpr int takenByOtherProgram = 10;
    static constexpr int unknownKey = -1;
    static constexpr int noDesktop = -2;
    // Not from the desktop: the combination is this program's own already.
    static constexpr int alreadyGrabbed = -3;

    using QObject::QObject;
    ~KeyGrabber() override = default;

    // Whether key grabs work on this desktop at all.
    virtual bool isAvailable() const = 0;
    // Grabs the step's key with its modifiers (and their Caps Lock and Num
    // Lock variants); nothing stays grabbed when a part fails.
    virtual int grab(const CameraHotkey::HotkeyStep& step, Modifiers modifiers) = 0;
    virtual void ungrab(const CameraHotkey::HotkeyStep& step, Modifiers modifiers) = 0;

signals:
    // A grabbed combination was pressed: stored key code and modifier mask
    // (Caps Lock and Num Lock left out).
    void keyPressed(quint16 keyCode, quint32 carbonModifiers);
    // The keyboard layout changed: keys may sit on other key codes now, so
    // grabs made before must be made again.
    void keyboardMapChanged();
};
