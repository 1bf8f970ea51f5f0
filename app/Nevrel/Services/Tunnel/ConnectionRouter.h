#pragma once

#include "Services/Tunnel/ProtectRoute.h"

#include <QObject>
#include <QString>

#include <functional>
#include <optional>

// Decides how the console is reached and turns addresses into ones that
// work on the current route. Lives on the main thread.
//
// Until the tunnel's routing is in place this is the direct route: every
// address stays as it is. Observers connect to `routeDidChange()`, which is
// emitted after every change of the route.
class ConnectionRouter : public QObject {
    Q_OBJECT

public:
    using StreamURLCompletion = std::function<void(std::optional<QString>)>;

    explicit ConnectionRouter(QObject* parent = nullptr);
    ~ConnectionRouter() override;

    static ConnectionRouter& shared();

    ProtectRoute route() const { return m_route; }

    // The address a player should open for `address`: unchanged on the
    // direct route, a loopback forward on the tunnel route, none when no
    // forward can be made. Always completes later on the main thread, and
    // only while `context` still exists.
    virtual void playableStreamURL(const QString& address, QObject* context,
                                   StreamURLCompletion completion);

signals:
    void routeDidChange();

protected:
    void setRoute(ProtectRoute route);

private:
    ProtectRoute m_route = ProtectRoute::direct;
};
