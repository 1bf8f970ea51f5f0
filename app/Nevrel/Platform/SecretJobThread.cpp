#include "Platform/SecretJobThread.h"

SecretJobThread::SecretJobThread()
{
    m_thread.setObjectName(QStringLiteral("SecretJobs"));
    m_context.moveToThread(&m_thread);
    m_thread.start();
}

SecretJobThread::~SecretJobThread()
{
    m_thread.quit();
    m_thread.wait();
}

QObject& SecretJobThread::context()
{
    return m_context;
}
