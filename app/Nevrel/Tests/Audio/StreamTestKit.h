#pragma once

#include "Services/Talkback/TalkbackStreamEvent.h"
#include "Services/Talkback/TalkbackStreamer.h"
#include "Support/FakeTalkbackConnection.h"

#include <QStringList>

#include <memory>
#include <mutex>
#include <vector>

// Collects what a streamer reports on its thread.
class StreamRecorder {
public:
    TalkbackStreamer::LogSink logSink();
    TalkbackStreamer::EventSink eventSink();

    std::vector<TalkbackStreamEvent> events() const;
    QStringList logLines() const;
    bool hasTerminalEvent() const;

private:
    mutable std::mutex m_mutex; // guards m_events and m_log
    std::vector<TalkbackStreamEvent> m_events;
    QStringList m_log;
};
