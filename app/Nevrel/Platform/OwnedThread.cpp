#include "Platform/OwnedThread.h"

OwnedThread::OwnedThread(const QString& name)
{
    m_thread.setObjectName(name);
    m_context.moveToThread(&m_thread);
}

OwnedThread::~OwnedThread()
{
    end();
}

void OwnedThread::start(QThread::Priority priority)
{
    if (m_ended || m_thread.isRunning()) {
        return;
    }
    m_thread.start(priority);
}

QObject& OwnedThread::context()
{
    return m_context;
}

void OwnedThread::adopt(QObject* worker)
{
    worker->moveToThread(&m_thread);
    QObject::connect(&m_thread, &QThread::finished, worker, &QObject::deleteLater);
    m_adopted.emplace_back(worker);
}

void OwnedThread::end()
{
    if (m_ended) {
        return;
    }
    m_ended = true;
    const bool ran = m_thread.isRunning() || m_thread.isFinished();
    m_thread.quit();
    m_thread.wait();
    if (!ran) {
        // Never started: no finished signal deletes them on the thread.
        for (const QPointer<QObject>& worker : m_adopted) {
            delete worker.data();
        }
    }
    m_adopted.clear();
}

void OwnedThread::endAfterQueued()
{
    if (m_thread.isRunning()) {
        // Queued behind everything posted to the thread's objects so far.
        QMetaObject::invokeMethod(
            &m_context, [] { QThread::currentThread()->quit(); }, Qt::QueuedConnection);
        m_thread.wait();
    }
    end();
}

bool OwnedThread::isRunning() const
{
    return m_thread.isRunning();
}

bool OwnedThread::isCurrent() const
{
    return QThread::currentThread() == &m_thread;
}
