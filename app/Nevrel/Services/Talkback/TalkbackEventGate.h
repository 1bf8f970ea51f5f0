#pragma once

#include "Services/Talkback/TalkbackStreamEvent.h"

#include <functional>
#include <mutex>

// Where a stream's events go. `stop()` closes the gate from the caller's
// thread, so no event starts after it has returned.
class TalkbackEventGate {
public:
    explicit TalkbackEventGate(std::function<void(const TalkbackStreamEvent&)> sink)
        : m_sink(std::move(sink))
    {
    }

    void close();
    bool isClosed() const;
    // Delivers the event unless the gate is closed.
    void deliver(const TalkbackStreamEvent& event);

private:
    mutable std::recursive_mutex m_mutex;
    bool m_closed = false;
    std::function<void(const TalkbackStreamEvent&)> m_sink;
};
