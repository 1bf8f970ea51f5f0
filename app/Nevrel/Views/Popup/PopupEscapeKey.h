#pragma once

#include <QList>
#include <QObject>
#include <QPointer>

#include <functional>

class KeyGrabber;

// Escape for the popups without their taking the keyboard. Popups never
// hold the focus, so a key reaches them only through a grab: while the
// pointer rests on a popup, the Escape key (without modifiers) of the whole
// display is this program's, and a press goes to the popup under the
// pointer. Every other key, and Escape while the pointer is elsewhere, goes
// on to the program that has the focus.
//
// One for all popups: the grab is taken when the pointer comes onto the
// first one and let go when it has left the last one.
class PopupEscapeKey : public QObject {
    Q_OBJECT

public:
    // Escape's key code in the stored hotkey form.
    static constexpr quint16 escapeKeyCode = 53;

    // Without a grabber (or one that cannot grab here) Escape does nothing.
    // The grabber may go first (the context stops its grabbers before the
    // last popups are deleted): from then on nothing is grabbed or let go.
    explicit PopupEscapeKey(KeyGrabber* grabber, QObject* parent = nullptr);
    ~PopupEscapeKey() override;

    // The pointer is on `popup`; `onEscape` runs for a press while it is.
    // The popup the pointer came onto last gets the press.
    void pointerEntered(QObject* popup, std::function<void()> onEscape);
    // The pointer has left `popup` (or it closed).
    void pointerLeft(QObject* popup);

    bool isGrabbed() const { return m_grabbed; }

private:
    struct Holder {
        QPointer<QObject> popup;
        std::function<void()> onEscape;
    };

    void pressed(quint16 keyCode, quint32 modifiers);
    void update();

    QPointer<KeyGrabber> m_grabber;
    QList<Holder> m_holders;
    bool m_grabbed = false;
};
