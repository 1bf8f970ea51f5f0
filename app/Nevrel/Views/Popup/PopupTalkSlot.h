#pragma once

#include "Views/Popup/PopupHold.h"

#include <QObject>

#include <functional>
#include <memory>

class QWidget;

// The talk and announcement controls as a popup sees them. The popup makes
// one through the factory it is given (when its overlay content carries
// talk content), puts the two buttons first in its action pill, installs
// the rest into its chrome layer, and asks it whether talk runs. Without a
// factory a popup shows no talk controls.
class PopupTalkSlot : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;
    ~PopupTalkSlot() override;

    // The button that opens the announcement menu.
    virtual QWidget* soundButton() const = 0;
    // The push-to-talk button.
    virtual QWidget* talkButton() const = 0;
    // The talk button's width in its full (not compact) layout.
    virtual int talkButtonFullWidth() const = 0;
    // Asks for the compact or the full layout; applied at once unless the
    // button is held, else when it is released.
    virtual void requestCompact(bool compact) = 0;
    virtual bool isRequestedCompact() const = 0;

    virtual bool isMenuVisible() const = 0;
    virtual void hideMenu() = 0;
    // Adds the announcement menu and the talk notice to the popup's chrome
    // layer, placed just above `above` (the action pill).
    virtual void install(QWidget* chromeLayer, QWidget* above) = 0;
    // The popup closes: release a held button, stop talk or an announcement
    // of this camera, drop subscriptions.
    virtual void shutDown() = 0;
    // Talk or an announcement of this popup's camera runs now.
    virtual bool isActive() const = 0;

    // Set by the popup: the announcement menu has just opened.
    std::function<void()> onMenuOpened;
    // Set by the popup: holds it open while the controls run a dialog.
    std::function<std::unique_ptr<PopupHold>()> holdPopup;
    // Set by the popup: whether the person sees the controls now (the popup
    // is open and not shrunk into a miniature card). Unset: always.
    std::function<bool()> popupShowsResults;
};
