#pragma once

#include "ReadRoadTest.h"
#include "SandboxDisplay.h"
#include "Support/BusListener.h"

#include <QJsonObject>
#include <QPoint>
#include <QProcessEnvironment>
#include <QSet>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

// A road of the real program used from the keyboard, on a screen without a
// tray, with or without a window manager: the status panel shows at the
// start, the settings are opened from it, dialogs are answered with keys,
// and after each the keyboard is looked for where the person works, as a
// screen reader follows it.
class KeyboardRoadTest : public ReadRoadTest {
public:
    // Starts the sandbox: a console with the garden camera, and a window
    // manager when asked.
    void startDesktop(bool windowManager);

    // Starts the program with a console entry for the garden camera (and
    // what `more` adds to its profile, and `environment` to its own);
    // true once its status panel shows.
    void launch(bool lockedKeyring = false, const QJsonObject& more = {}, const QProcessEnvironment& environment = {});

    // The settings window, opened from the status panel with the pointer.
    void openSettings();
    // Turns the wheel over the settings page until what says `name` shows
    // whole in the window, as a person scrolls to a button below the page's
    // end.
    void scrollIntoSight(const QString& name);

    // A window that shows now and did not before, other than the status
    // panel (which may come back by itself) and a tool tip under the
    // pointer: those carry only the program's name and are not modal.
    std::optional<ScreenWindow> newWindow(const QSet<std::uint32_t>& before) const;
    QSet<std::uint32_t> mappedIds() const;

    // Waits for a window that was not on the screen before `open` to come,
    // answers it with `keys` once it has the keyboard and waits until it
    // went. `pointerAt` is where the pointer rests meanwhile. `text` is
    // typed first, over what the field that has the keyboard holds.
    // `shownBefore`: the windows that showed before, when `open` is not
    // what brings it.
    void answerDialog(const std::function<void()>& open, const QStringList& keys, QPoint pointerAt,
                      const QString& text = {}, const std::optional<QSet<std::uint32_t>>& shownBefore = {});

    // Waits until the focus a screen reader reads is somewhere else than
    // `before` (another control, or the same name elsewhere); `after` is
    // where it is at the end.
    bool focusMovedFrom(const std::optional<AccessibleNode>& before, std::optional<AccessibleNode>& after);

    // After `settleMs`, the X server gives the keys to `window` and Tab
    // moves the focus inside it, as a screen reader follows it.
    void expectKeyboardIn(std::uint32_t window, int settleMs);

    // A screen reader's listening for the focus moving, from now on, as one
    // listens while the person works (its listening changes how the
    // program's keys reach it: each key is offered to the reader first).
    void listenAsAScreenReader();
    // After a while in which a late change would show, `window` has the
    // keyboard as a person sees it and a screen reader hears it: the X
    // server gives it the keys, the reader lists it as the active window, a
    // control in it shows the focus, and Tab moves the focus to another of
    // its controls, which the reader is told as it happens. Needs the
    // reader listening.
    void expectKeyboardShownIn(std::uint32_t window);

    // Presses Tab until the reader hears the focus come to `name` (or to
    // a part of it after it), as a person walks to a control. Needs the
    // reader listening.
    void tabTo(const QString& name);
    // The controls the reader heard the focus come to since the listener
    // last forgot, in order.
    QStringList focusHeard() const;
    static bool isFocus(const HeardEvent& event);

    // A point of the screen off every window of the program.
    QPoint away() const;
    QPoint overSettings() const;

    // The settings window's.
    std::uint32_t settings = 0;
    bool windowManager = false;
    std::unique_ptr<BusListener> listener;
};
