/*
 * Records a streamer's log lines and events under one mutex, so a test can read them while the
 * streamer's thread still reports. The sinks capture the recorder itself, which must therefore
 * outlive them.
 */
#include "StreamTestKit.h"

TalkbackStreamer::LogSink StreamRecorder::logSink()
{
    return [this](const QString& line) {
        std::lock_guard lock(m_mutex);
        m_log.append(line);
    };
}

TalkbackStreamer::EventSink StreamRecorder::eventSink()
{
    return [this](const TalkbackStreamEvent& event) {
        std::lock_guard lock(m_mutex);
        m_events.push_back(event);
    };
}

std::vector<TalkbackStreamEvent> StreamRecorder::events() const
{
    std::lock_guard lock(m_mutex);
    return m_events;
}

QStringList StreamRecorder::logLines() const
{
    std::lock_guard lock(m_mutex);
    return m_log;
}

bool StreamRecorder::hasTerminalEvent() const
{
    std::lock_guard lock(m_mutex);
    for (const TalkbackStreamEvent& event : m_events) {
        // Every kind but ready counts as an end.
        if (event.kind != TalkbackStreamEvent::Kind::ready)
            return true;
    }
    return false;
}
