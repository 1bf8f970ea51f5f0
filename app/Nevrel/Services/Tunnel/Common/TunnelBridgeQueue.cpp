#include "Services/Tunnel/Common/TunnelBridgeQueue.h"

TunnelBridgeQueue::TunnelBridgeQueue()
    : m_worker(new QObject())
{
    m_thread.setObjectName(QStringLiteral("tunnel-bridge"));
    m_worker->moveToThread(&m_thread);
    m_thread.start();
}

TunnelBridgeQueue::~TunnelBridgeQueue()
{
    // Queued behind everything submitted so far.
    submit([this] { m_thread.quit(); });
    m_thread.wait();
    delete m_worker;
}

void TunnelBridgeQueue::submit(std::function<void()> work)
{
    QMetaObject::invokeMethod(m_worker, std::move(work), Qt::QueuedConnection);
}
