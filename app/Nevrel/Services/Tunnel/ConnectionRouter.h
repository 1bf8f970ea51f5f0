#pragma once

#include "Media/Audio/TalkbackTarget.h"
#include "Services/Tunnel/ProtectRoute.h"
#include "Services/Tunnel/WebhookRoute.h"

#include <QObject>
#include <QString>
#include <QUrl>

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
    using WebhookCompletion = std::function<void(std::optional<WebhookRoute>)>;
    using TalkbackCompletion = std::function<void(std::optional<TalkbackTarget>)>;

    explicit ConnectionRouter(QObject* parent = nullptr);
    ~ConnectionRouter() override;

    ProtectRoute route() const { return m_route; }

    // The address a player should open for `address`: unchanged on the
    // direct route, a loopback forward on the tunnel route, none when no
    // forward can be made. Always completes later on the main thread, and
    // only while `context` still exists.
    virtual void playableStreamURL(const QString& address, QObject* context,
                                   StreamURLCompletion completion);

    // The host (and port) the console API is reached at for the configured
    // console address: the address itself on the direct route, a loopback
    // forward on the tunnel route, none when there is no forward.
    virtual std::optional<QString> apiHost(const QString& configuredHost);

    // Where a webhook request for `address` goes: unchanged on the direct
    // route; rewritten to a local forward, with the host it had before,
    // when it must go through the tunnel; none when it may not or cannot be
    // reached on the current route. Always completes later on the main
    // thread, and only while `context` still exists.
    virtual void webhookURL(const QUrl& address, QObject* context, WebhookCompletion completion);

    // Where talkback audio for `target` goes: unchanged on the direct
    // route, the tunnel's UDP forward on the tunnel route, none when no
    // forward can be made. Always completes later on the main thread, and
    // only while `context` still exists.
    virtual void talkbackTarget(const TalkbackTarget& target, QObject* context, TalkbackCompletion completion);

    // The console's event connection just failed; the router may look at
    // the route again. Returns at once.
    virtual void noteConnectionFailure();

signals:
    void routeDidChange();

protected:
    void setRoute(ProtectRoute route);

private:
    ProtectRoute m_route = ProtectRoute::direct;
};
