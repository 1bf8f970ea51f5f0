#include "Services/Events/CameraActionRunner.h"

#include "Models/CameraAction.h"
#include "Services/Tunnel/Router/ConnectionRouter.h"

#include <QMetaObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QTimer>

#include <memory>

namespace {

// Header values end at a line break; a token holding control characters
// could add headers of its own.
bool isHeaderSafe(const QString& value)
{
    for (QChar c : value) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            return false;
    }
    return true;
}

CameraActionError::Transport transportKind(QNetworkReply::NetworkError error)
{
    switch (error) {
    case QNetworkReply::TimeoutError:
        return CameraActionError::Transport::timedOut;
    case QNetworkReply::ConnectionRefusedError:
        return CameraActionError::Transport::connectionRefused;
    case QNetworkReply::HostNotFoundError:
        return CameraActionError::Transport::hostNotFound;
    case QNetworkReply::SslHandshakeFailedError:
        return CameraActionError::Transport::certificateRefused;
    default:
        return CameraActionError::Transport::other;
    }
}

// Connection and proxy failures (below 200) mean no usable answer even when
// a status line arrived; content, protocol and server errors are the
// status speaking. Requests go through no proxy, so a 407 is the target's
// own answer.
bool isTransportError(QNetworkReply::NetworkError error, bool hasStatus)
{
    if (error == QNetworkReply::ProxyAuthenticationRequiredError && hasStatus)
        return false;
    return error != QNetworkReply::NoError && error < QNetworkReply::ContentAccessDenied;
}

CameraActionRunner::Result outcome(QNetworkReply* reply, bool timedOut, const QString& host)
{
    if (timedOut)
        return CameraActionError::transportFailure(CameraActionError::Transport::timedOut, host);
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (isTransportError(reply->error(), status.isValid()) ||
        (!status.isValid() && reply->error() != QNetworkReply::NoError))
        return CameraActionError::transportFailure(transportKind(reply->error()), host);
    if (!status.isValid())
        return CameraActionError::badResponse();
    const int code = status.toInt();
    if (code >= 200 && code <= 299)
        return code;
    return CameraActionError::httpStatus(code);
}

void deliverResultLater(QObject* target, CameraActionRunner::Completion done, CameraActionRunner::Result result)
{
    QMetaObject::invokeMethod(
        target, [done = std::move(done), result = std::move(result)] { done(result); }, Qt::QueuedConnection);
}

void send(QNetworkAccessManager& network, const WebhookRoute& route, const QString& host, CameraAction::Method method,
          const QString& token, QObject* context, CameraActionRunner::Completion done,
          std::chrono::milliseconds timeout)
{
    QNetworkRequest request(route.url);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    if (!token.isEmpty())
        request.setRawHeader("Authorization", "Bearer " + token.toUtf8());
    if (route.tunneledHost)
        request.setPeerVerifyName(*route.tunneledHost);

    const QByteArray verb = method == CameraAction::Method::post ? "POST" : "GET";
    QNetworkReply* reply = network.sendCustomRequest(request, verb);

    const QPointer<QObject> guard(context);
    const bool guarded = context != nullptr;
    auto timedOut = std::make_shared<bool>(false);
    auto* timer = new QTimer(reply);
    timer->setSingleShot(true);
    QObject::connect(timer, &QTimer::timeout, reply, [reply, timedOut] {
        *timedOut = true;
        reply->abort();
    });
    timer->start(timeout);
    if (context)
        QObject::connect(context, &QObject::destroyed, reply, &QNetworkReply::abort);

    QObject::connect(reply, &QNetworkReply::finished, reply, [reply, guard, guarded, timedOut, host, done] {
        reply->deleteLater();
        if (guarded && !guard)
            return;
        done(outcome(reply, *timedOut, host));
    });
}

} // namespace

CameraActionRunner::CameraActionRunner(ConnectionRouter& router, QObject* parent)
    : QObject(parent)
    , m_router(router)
{
    m_network.setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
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
    const QString token = action.bearerToken.trimmed();
    if (!isHeaderSafe(token)) {
        deliverResultLater(context ? context : this, std::move(done), CameraActionError::invalidToken());
        return;
    }
    const QString host = address->host();
    const CameraAction::Method method = action.method;
    QObject* anchor = context ? context : this;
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
                            send(self->m_network, *route, host, method, token, guard.data(), std::move(done), timeout);
                        });
}
