#pragma once

#include "Platform/SystemTrayWatch.h"

#include <cstdint>
#include <memory>

class QSocketNotifier;
struct xcb_connection_t;

// The XEmbed system tray of an X display: whoever owns the screen's
// "_NET_SYSTEM_TRAY_S<n>" selection. A tray that takes the selection says
// so to the root window (the "MANAGER" message); one that goes destroys
// its window. Watched over a connection of its own.
class X11SystemTrayWatch : public SystemTrayWatch {
    Q_OBJECT
public:
    // Connects to `display` (the DISPLAY variable when empty); without a
    // display the watch is unavailable and silent.
    explicit X11SystemTrayWatch(const QByteArray& display = QByteArray(), QObject* parent = nullptr);
    ~X11SystemTrayWatch() override;

    bool isAvailable() const override { return m_connection != nullptr; }
    bool trayPresent() const override { return m_owner != 0; }

private:
    std::uint32_t atom(const char* name) const;
    // Asks who owns the selection now and follows that window's end.
    void lookAgain();
    void readEvents();

    xcb_connection_t* m_connection = nullptr;
    std::uint32_t m_root = 0;
    std::uint32_t m_selection = 0;
    std::uint32_t m_manager = 0;
    std::uint32_t m_owner = 0;
    std::unique_ptr<QSocketNotifier> m_notifier;
};
