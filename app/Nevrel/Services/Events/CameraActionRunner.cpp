/*
 * Checks a camera action, asks the connection router for a route, sends the request over it and
 * reduces the answer to a status or an error. A bad address or token is refused before the router
 * is asked, and that result is queued. Otherwise the router's callback either reports that there
 * is no route or hands over to the sending step, which starts the exchange and sorts its outcome.
 * What is needed after routing is copied beforehand, because the action is only a reference.
 */
#include "Services/Events/CameraActionRunner.h"

#include "Models/CameraAction.h"
#include "Services/Events/WebhookExchange.h"
#include "Services/Tunnel/Router/ConnectionRouter.h"

#include <QMetaObject>
#include <QPointer>

namespace {

// Header values end at a line break; a token holding control characters
// could add headers of its own.
bool isHeaderSafe(const QString& value)
{
    // Refuses U+0000 to U+001F and U+007F, so a tab inside the token fails too. An empty token
    // passes.
    for (QChar c : value) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            return false;
    }
    return true;
}

void deliverResultLater(QObject* target, CameraActionRunner::Completion done, CameraActionRunner::Result result)
{
    // Queued, so that `done` does not run inside trigger(); Qt drops the call if `target` is
    // destroyed first.
    QMetaObject::invokeMethod(
        target, [done = std::move(done), result = std::move(result)] { done(result); }, Qt::QueuedConnection);
}

void send(const WebhookRoute& route, const QString& host, CameraAction::Method method, const QString& token,
          QObject* context, CameraActionRunner::Completion done, std::chrono::milliseconds timeout)
{
    WebhookExchange::Request request;
    request.url = route.url;
    request.method =
        method == CameraAction::Method::post ? WebhookExchange::Method::post : WebhookExchange::Method::get;
    request.token = token;
    // A tunneled route may lead to a local forward, so the name for the certificate check and the
    // webhook's own host for error texts travel separately from the URL.
    request.verifyName = route.tunneledHost.value_or(QString());
    request.reportedHost = host;
    WebhookExchange::start(std::move(request), context, timeout, [done](WebhookExchange::Outcome outcome) {
        if (const int* status = std::get_if<int>(&outcome)) {
            // A 204 is passed on as a success; a 302 becomes an httpStatus error.
            if (*status >= 200 && *status <= 299)
                done(*status);
            else
                done(CameraActionError::httpStatus(*status));
            return;
        }
        done(std::get<CameraActionError>(outcome));
    });
}

} // namespace

CameraActionRunner::CameraActionRunner(ConnectionRouter& router, QObject* parent)
    : QObject(parent)
    , m_router(router)
{
}

void CameraActionRunner::trigger(const CameraAction& action, QObject* context, Completion done,
                                 std::chrono::milliseconds timeout)
{
    if (!done)
        done = [](Result) {};
    const std::optional<QUrl> address = action.requestURL();
    if (!address) {
        deliverResultLater(context ? context : this, std::move(done), CameraActionError::invalidURL());
        return;
    }
    // Trimming comes first: a line break after the token is dropped, one in the middle is refused
    // below.
    const QString token = action.bearerToken.trimmed();
    if (!isHeaderSafe(token)) {
        deliverResultLater(context ? context : this, std::move(done), CameraActionError::invalidToken());
        return;
    }
    const QString host = address->host();
    const CameraAction::Method method = action.method;
    QObject* anchor = context ? context : this;
    // A null guard alone cannot tell a context that was never given from one since destroyed; the
    // `guarded` flag in the lambda can.
    const QPointer<QObject> guard(context);
    const QPointer<CameraActionRunner> self(this);
    m_router.webhookURL(*address, action.url, anchor,
                        [self, guard, guarded = context != nullptr, host, method, token, done = std::move(done),
                         timeout](std::optional<WebhookRoute> route) mutable {
                            // A runner that has gone sends nothing more.
                            if ((guarded && !guard) || !self)
                                return;
                            if (!route) {
                                done(CameraActionError::tunnelUnreachable());
                                return;
                            }
                            // Without a context of its own the request ends with the runner.
                            QObject* owner = guarded ? guard.data() : self.data();
                            send(*route, host, method, token, owner, std::move(done), timeout);
                        });
}
