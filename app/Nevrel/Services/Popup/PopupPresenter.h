#pragma once

#include "Services/Popup/PopupOrder.h"

#include <QRect>
#include <QUuid>

#include <optional>

// The popup windows as the coordinator sees them: it orders windows opened,
// extended and closed, and asks what state a window is in. The view that
// owns the windows implements it.
class PopupPresenter {
public:
    // What the view holds of one open popup (its window, where it stands,
    // its card in the miniature column). The view hands it to the
    // coordinator's entry of the popup (`PopupCoordinator::attachView`)
    // and it goes with that entry, so no popup has a view without an entry
    // and none lingers in the view once the coordinator forgot it.
    class View {
    public:
        virtual ~View() = default;
    };

    // What the coordinator's decisions read of one open window.
    struct WindowState {
        // Its close has begun.
        bool closing = false;
        // A miniature sliding out of the stack.
        bool leaving = false;
        // Talk or an announcement of the popup runs.
        bool talking = false;
        // Something the popup opened (a question, a file dialog) is open.
        bool held = false;
    };

    // A setting changed that the open popups' windows show and the
    // coordinator passes on: the miniatures' volume, the side of the
    // miniature column, or the layout mode (after the popups of the other
    // layout were closed).
    enum class Change { miniatureVolume, miniatureSide, layoutMode };

    virtual ~PopupPresenter() = default;

    // The free area of the screen popups go to; none without any screen.
    virtual std::optional<QRect> visibleArea() const = 0;
    // Builds the popup's window, attaches it to the popup's entry, places
    // it and shows it.
    virtual void openPopup(const PopupOrder& order) = 0;
    // False when the crop popup could not be placed.
    virtual bool openCropPopup(const CropPopupOrder& order) = 0;
    virtual void restartAutoClose(const QUuid& id, double seconds) = 0;
    // Closes the popup as its own close button does (a miniature slides out).
    virtual void closePopup(const QUuid& id) = 0;
    // Closes the popup at once, without any slide.
    virtual void closeAtOnce(const QUuid& id) = 0;
    virtual WindowState windowState(const QUuid& id) const = 0;
    virtual void settingChanged(Change change) = 0;
};
