#include "Platform/SecretJobThread.h"

SecretJobThread::SecretJobThread()
{
    m_thread.start();
}

QObject& SecretJobThread::context()
{
    return m_thread.context();
}
