#pragma once

#include <QStringView>

// When a popup button counts as configured, when a popup shows it and when
// pressing it plays its announcement. Callers pass facts they have already
// worked out, so the settings window, the popup and the stored model agree.
class ActionAvailability {
public:
    ActionAvailability() = delete;

    // A blank title is never configured. A non-blank address decides alone
    // (it must parse); without an address the button needs a sound.
    static bool isConfigured(QStringView title, QStringView address, bool hasValidURL, bool hasSound);

    static bool isShown(bool hasWebhook, bool hasSound, bool canPlaySound)
    {
        return hasWebhook || playsSound(hasSound, canPlaySound);
    }

    static bool playsSound(bool hasSound, bool canPlaySound) { return hasSound && canPlaySound; }
};
