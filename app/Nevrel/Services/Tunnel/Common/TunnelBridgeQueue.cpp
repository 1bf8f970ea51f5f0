#include "Services/Tunnel/Common/TunnelBridgeQueue.h"

TunnelBridgeQueue::TunnelBridgeQueue()
{
    m_thread.start();
}

TunnelBridgeQueue::~TunnelBridgeQueue()
{
    m_thread.endAfterQueued();
}

void TunnelBridgeQueue::submit(std::function<void()> work)
{
    QMetaObject::invokeMethod(&m_thread.context(), std::move(work), Qt::QueuedConnection);
}
