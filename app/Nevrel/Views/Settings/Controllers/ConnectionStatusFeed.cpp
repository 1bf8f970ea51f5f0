/*
 * Stores the latest connection status and signals it to listeners when the value really differs.
 */
#include "Views/Settings/Controllers/ConnectionStatusFeed.h"

ConnectionStatusFeed::ConnectionStatusFeed(QObject* parent)
    : QObject(parent)
{
}

void ConnectionStatusFeed::setStatus(ConnectionStatus status)
{
    if (m_status == status) {
        return;
    }
    m_status = status;
    emit statusChanged(status);
}
