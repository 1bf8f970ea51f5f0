#pragma once

#include "Services/Popup/PopupOverlayContent.h"
#include "Views/Popup/CircleIconButton.h"

#include <functional>

// The round camera-sound toggle of a popup's button row: the live video's
// sound on or off. Holds its own copy of the setting from construction on;
// the popup learns each change through `onToggle`.
class CameraSoundButton : public CircleIconButton {
    Q_OBJECT

public:
    static constexpr int diameter = 34;
    static constexpr int iconSize = 16;

    explicit CameraSoundButton(const PopupSoundContent& content, QWidget* parent = nullptr);

    bool isSoundOn() const { return m_soundOn; }
    // The button's action: flips the setting, repaints, reports the new value.
    void tapped();

private:
    void render();

    bool m_soundOn;
    std::function<void(bool)> m_onToggle;
};
