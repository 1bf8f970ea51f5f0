/*
 * Answers each address lookup with the address it was given and stores the route, telling
 * observers when it changes. A subclass can override the lookups and publishes its route through
 * setRoute.
 */
#include "Services/Tunnel/ConnectionRouter.h"

#include <QMetaObject>

ConnectionRouter::ConnectionRouter(QObject* parent) : QObject(parent) {}

ConnectionRouter::~ConnectionRouter() = default;

void ConnectionRouter::playableStreamURL(const QString& address, QObject* context,
                                         StreamURLCompletion completion)
{
    if (!context || !completion)
        return;
    // Queued, so the caller gets no answer before this call returns, and Qt drops it if `context`
    // is destroyed first. `address` is captured by value because the caller's reference may be
    // gone by then.
    QMetaObject::invokeMethod(
        context, [address, completion = std::move(completion)] { completion(address); },
        Qt::QueuedConnection);
}

std::optional<QString> ConnectionRouter::apiHost(const QString& configuredHost)
{
    return configuredHost;
}

void ConnectionRouter::webhookURL(const QUrl& address, QObject* context, WebhookCompletion completion)
{
    if (!context || !completion)
        return;
    QMetaObject::invokeMethod(
        context,
        [address, completion = std::move(completion)] { completion(WebhookRoute{address, std::nullopt}); },
        Qt::QueuedConnection);
}

void ConnectionRouter::talkbackTarget(const TalkbackTarget& target, QObject* context,
                                      TalkbackCompletion completion)
{
    if (!context || !completion)
        return;
    QMetaObject::invokeMethod(
        context, [target, completion = std::move(completion)] { completion(target); }, Qt::QueuedConnection);
}

void ConnectionRouter::noteConnectionFailure() {}

void ConnectionRouter::setRoute(ProtectRoute route)
{
    if (route == m_route)
        return;
    // Stored before the signal, so a directly connected slot that reads route() sees the new
    // value.
    m_route = route;
    emit routeDidChange();
}
