#pragma once

#include "Platform/ButtonPressMonitor.h"

#include <cstdint>
#include <memory>

class QSocketNotifier;
struct xcb_connection_t;

// Tells of every left or right button press on an X display, also of those
// that go to other programs, without taking them from anyone: XInput2 raw
// events on the root window, over a connection of its own. Quiet until
// started.
class X11ButtonPressMonitor : public ButtonPressMonitor {
    Q_OBJECT
public:
    // Connects to `display` (the DISPLAY variable when empty); without a
    // display or without XInput 2.2 the monitor is unavailable and silent.
    explicit X11ButtonPressMonitor(const QByteArray& display = QByteArray(), QObject* parent = nullptr);
    ~X11ButtonPressMonitor() override;

    bool isAvailable() const override { return m_connection != nullptr; }
    void start() override;
    void stop() override;

private:
    void select(bool presses);
    void readEvents();

    xcb_connection_t* m_connection = nullptr;
    std::uint32_t m_root = 0;
    std::uint8_t m_opcode = 0;
    std::unique_ptr<QSocketNotifier> m_notifier;
};
