#include "Services/Tunnel/ConnectionRouter.h"

#include <QMetaObject>

ConnectionRouter::ConnectionRouter(QObject* parent) : QObject(parent) {}

ConnectionRouter::~ConnectionRouter() = default;

ConnectionRouter& ConnectionRouter::shared()
{
    static ConnectionRouter* router = new ConnectionRouter();
    return *router;
}

void ConnectionRouter::playableStreamURL(const QString& address, QObject* context,
                                         StreamURLCompletion completion)
{
    if (!context || !completion)
        return;
    QMetaObject::invokeMethod(
        context, [address, completion = std::move(completion)] { completion(address); },
        Qt::QueuedConnection);
}

void ConnectionRouter::setRoute(ProtectRoute route)
{
    if (route == m_route)
        return;
    m_route = route;
    emit routeDidChange();
}
