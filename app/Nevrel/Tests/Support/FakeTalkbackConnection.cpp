#include "Support/FakeTalkbackConnection.h"

#include <QMetaObject>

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

std::function<TalkbackConnection*()> FakeTalkbackConnection::factory(const std::shared_ptr<State>& state)
{
    return [state]() -> TalkbackConnection* {
        {
            std::lock_guard lock(state->mutex);
            ++state->made;
        }
        return new FakeTalkbackConnection(state);
    };
}
