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
        if (event.kind != TalkbackStreamEvent::Kind::ready)
            return true;
    }
    return false;
}

void FakeTalkbackConnection::start(const QString& host, quint16, Handlers handlers)
{
    m_handlers = std::move(handlers);
    QStringList waiting;
    bool ready = false;
    {
        std::lock_guard lock(m_state->mutex);
        m_state->host = host;
        waiting = m_state->waitingOnStart;
        ready = m_state->readyOnStart;
    }
    for (const QString& reason : waiting)
        m_handlers.waiting(reason);
    if (ready)
        markReadyAndTell();
}

std::optional<QString> FakeTalkbackConnection::send(const QByteArray&)
{
    std::lock_guard lock(m_state->mutex);
    ++m_state->sends;
    if (!m_state->ready)
        ++m_state->sendsBeforeReady;
    return std::nullopt;
}

void FakeTalkbackConnection::cancel()
{
    std::lock_guard lock(m_state->mutex);
    m_state->cancelled = true;
}

void FakeTalkbackConnection::becomeReady()
{
    QMetaObject::invokeMethod(
        this, [this] { markReadyAndTell(); }, Qt::BlockingQueuedConnection);
}

void FakeTalkbackConnection::markReadyAndTell()
{
    {
        std::lock_guard lock(m_state->mutex);
        m_state->ready = true;
    }
    m_handlers.ready();
}

TalkbackStreamer::ConnectionFactory FakeTalkbackConnection::factory(const std::shared_ptr<State>& state)
{
    return [state]() -> TalkbackConnection* { return new FakeTalkbackConnection(state); };
}
