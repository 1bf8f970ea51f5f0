#include "Services/Talkback/TalkbackEventGate.h"

void TalkbackEventGate::close()
{
    std::lock_guard lock(m_mutex);
    m_closed = true;
}

bool TalkbackEventGate::isClosed() const
{
    std::lock_guard lock(m_mutex);
    return m_closed;
}

void TalkbackEventGate::deliver(const TalkbackStreamEvent& event)
{
    // Held while the sink runs: a `close()` on another thread waits until
    // the event is through, and none starts after it.
    std::lock_guard lock(m_mutex);
    if (!m_closed && m_sink)
        m_sink(event);
}
