#pragma once

#include "Platform/KeyGrabber.h"

#include <QList>
#include <QMap>

#include <memory>
#include <tuple>

class QSocketNotifier;
struct xcb_connection_t;
struct _XCBKeySymbols;

// Key grabs on the root window of an X display, over a connection of its own
// (so it works beside any Qt platform). Only the combinations asked for are
// grabbed; no other key press is ever read.
class X11KeyGrabber : public KeyGrabber {
    Q_OBJECT
public:
    // Connects to `display` (the DISPLAY variable when empty); without a
    // display the grabber is unavailable and every grab fails.
    explicit X11KeyGrabber(const QByteArray& display = QByteArray(), QObject* parent = nullptr);
    ~X11KeyGrabber() override;

    bool isAvailable() const override;
    int grab(const CameraHotkey::HotkeyStep& step, Modifiers modifiers) override;
    void ungrab(const CameraHotkey::HotkeyStep& step, Modifiers modifiers) override;

    // The X modifier bits of a stored mask, and back (lock bits dropped).
    static quint16 xModifiers(quint32 carbonModifiers);
    static quint32 carbonModifiers(quint16 xState);

private:
    void readEvents();
    void scheduleRead();
    void refreshLockMasks();
    QList<quint8> keycodesFor(quint16 keyCode) const;
    QList<quint16> modifierVariants(const CameraHotkey::HotkeyStep& step, Modifiers modifiers) const;

    xcb_connection_t* m_connection = nullptr;
    _XCBKeySymbols* m_symbols = nullptr;
    quint32 m_root = 0;
    quint16 m_numLockMask = 0;
    std::unique_ptr<QSocketNotifier> m_notifier;
    // The key codes each grab took, so that it is released on them even
    // after a layout change moved its key elsewhere.
    QMap<std::tuple<quint16, quint32, int>, QList<quint8>> m_grabbedKeycodes;
};
