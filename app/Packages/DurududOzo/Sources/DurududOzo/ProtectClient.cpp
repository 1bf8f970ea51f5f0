/*
 * Talks to one console over HTTPS: builds URLs and headers, limits each request in time and size,
 * and turns its ending into a value or a ProtectError. The typed calls go through sendRaw; when a
 * reply finishes, outcome classifies it and later delivers the result from the event loop, so no
 * callback runs inside the call that started it. The connections share m_check, which holds the
 * pin and the invalidated flag. invalidate may come from another thread, but requests belong on
 * the client's own.
 */
#include "DurududOzo/ProtectClient.h"

#include "AppCore/ConsoleAddress.h"
#include "AppCore/JsonRead.h"
#include "DurududOzo/ConsoleNetwork.h"
#include "DurududOzo/OneShotBody.h"
#include "DurududOzo/ProtectEventSocket.h"
#include "DurududOzo/StreamURL.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMetaObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSslConfiguration>
#include <QThread>
#include <QTimer>

static const QString apiPath = QStringLiteral("/proxy/protect/integration");
static const QString endedText = QStringLiteral("Verbindung beendet");
static const QString hostNotFoundText = QStringLiteral("Adresse nicht gefunden");
// Set on a reply this client ends itself, with the text to report.
static constexpr const char* abortReasonProperty = "nevrelAbortReason";

// A key with control characters would break the request's header block; it
// is never sent.
static bool isHeaderSafe(const QString& key)
{
    for (QChar c : key) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            return false;
    }
    return true;
}

// Wraps a callback so that it is dropped once the context object is destroyed. A null context
// means no guard, which is also what callers pass on when they have already wrapped the callback
// themselves.
template <typename T>
static ProtectClient::Callback<T> guarded(QObject* context, ProtectClient::Callback<T> done)
{
    if (!context) {
        return done;
    }
    QPointer<QObject> guard(context);
    return [guard, done = std::move(done)](ProtectResult<T> result) {
        if (guard)
            done(std::move(result));
    };
}

ProtectClient::ProtectClient(const QString& host, const QString& apiKey, std::optional<QString> pinnedFingerprint,
                             FingerprintCallback onNewFingerprint, double requestTimeoutSeconds, QObject* parent)
    : QObject(parent)
    , m_apiKey(apiKey)
{
    // A bad host does not fail the constructor. sendRaw checks m_hostIsValid and reports the
    // error; eventsWebSocket does not, so m_baseURL still needs a well-formed value, and names
    // under .invalid are reserved and never resolve.
    const std::optional<QUrl> base = baseURL(host);
    m_hostIsValid = base.has_value();
    m_baseURL = base.value_or(QUrl(QStringLiteral("https://console.invalid") + apiPath));
    // Must come before the next two statements, which both take a present value to mean that a pin
    // exists.
    if (pinnedFingerprint && pinnedFingerprint->isEmpty()) {
        pinnedFingerprint.reset();
    }
    // Decided once from the pin given here. A pin learned during a later handshake does not switch
    // the key on; that takes a new client built with the pin.
    m_sendsApiKey = pinnedFingerprint.has_value() && !apiKey.isEmpty() && isHeaderSafe(apiKey);
    m_check = std::make_shared<PinnedCertificateCheck>(std::move(pinnedFingerprint), std::move(onNewFingerprint));

    // Zero and negative values mean 60 seconds and larger ones are cut to 60: 2.5 gives 2500 ms,
    // 90 gives 60000 ms. A tiny value such as 0.0004 would truncate to 0 ms and is raised to 1.
    const double seconds = requestTimeoutSeconds > 0 ? std::min(requestTimeoutSeconds, 60.0) : 60.0;
    m_deadlineMs = std::max(1, static_cast<int>(seconds * 1000));
    m_manager = makeManager(m_deadlineMs);
    // POSTs have a manager of their own because connections are pooled per manager; one left open
    // by a GET is therefore not picked up for a POST.
    m_postManager = makeManager(m_deadlineMs);
}

QNetworkAccessManager* ProtectClient::makeManager(int transferTimeoutMs)
{
    QNetworkAccessManager* manager = ConsoleNetwork::makeManager(this, transferTimeoutMs);
    // The TLS configuration trusts no authority, so every handshake stops in
    // sslErrors, where the pin decides; once encrypted, a second look before
    // any request byte leaves.
    connect(manager, &QNetworkAccessManager::sslErrors, this,
            [check = m_check](QNetworkReply* reply, const QList<QSslError>&) {
                // Has to be answered inside this slot: without ignoreSslErrors the handshake fails
                // when the slot returns, so a refusal needs no further step.
                if (check->admit(reply->sslConfiguration().peerCertificate())) {
                    reply->ignoreSslErrors();
                }
            });
    connect(manager, &QNetworkAccessManager::encrypted, this, [check = m_check](QNetworkReply* reply) {
        if (!check->admit(reply->sslConfiguration().peerCertificate())) {
            reply->abort();
        }
    });
    return manager;
}

ProtectClient::~ProtectClient()
{
    // Running requests end silently with the client.
    m_check->invalidate();
    for (QNetworkAccessManager* manager : {m_manager, m_postManager}) {
        for (QNetworkReply* reply : manager->findChildren<QNetworkReply*>()) {
            // Cut off before the manager is deleted, so that nothing its replies emit while being
            // torn down reaches the finished handlers of a client under destruction.
            reply->disconnect(this);
        }
        manager->disconnect(this);
        delete manager;
    }
}

std::optional<QString> ProtectClient::pinnedFingerprint() const
{
    return m_check->pinnedFingerprint();
}

bool ProtectClient::sawChangedCertificate() const
{
    return m_check->sawChangedCertificate();
}

bool ProtectClient::isInvalidated() const
{
    return m_check->isInvalidated();
}

void ProtectClient::setOnNewFingerprint(FingerprintCallback callback)
{
    m_check->setOnNewFingerprint(std::move(callback));
}

std::optional<QUrl> ProtectClient::baseURL(const QString& host)
{
    QString text = host.trimmed();
    if (text.isEmpty()) {
        return std::nullopt;
    }
    // Without a scheme the strict parser would take "console:8443" for a URL whose scheme is
    // "console".
    if (!text.contains(QLatin1String("://"))) {
        text.prepend(QLatin1String("https://"));
    }
    QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty()) {
        return std::nullopt;
    }
    url.setScheme(QStringLiteral("https"));
    url.setUserInfo(QString());
    url.setPath(apiPath);
    url.setQuery(QString());
    url.setFragment(QString());
    return url;
}

std::optional<QString> ProtectClient::canonicalHost(const QString& host)
{
    return ConsoleAddress::canonicalHost(host);
}

// Learns a console's fingerprint by sending one request through a temporary client and listening
// to its fingerprint callback.
void ProtectClient::probeFingerprint(const QString& host, QObject* context, Callback<QString> done,
                                     double timeoutSeconds)
{
    done = guarded(context, std::move(done));
    if (!baseURL(host)) {
        // There is no client yet whose later could be used, so a zero timer keeps the callback
        // asynchronous here too.
        QTimer::singleShot(0, [done] { done(ProtectError::invalidHost()); });
        return;
    }
    // The throw-away client has neither key nor pin, so it sends no key;
    // whatever the console answers, the handshake shows its certificate.
    struct FingerprintBox {
        std::optional<QString> fingerprint;
    };
    // Shared by the two lambdas: the fingerprint arrives during the handshake, the result callback
    // reads it after the request has ended.
    auto box = std::make_shared<FingerprintBox>();
    auto* client = new ProtectClient(
        host, QString(), std::nullopt, [box](const QString& fingerprint) { box->fingerprint = fingerprint; },
        timeoutSeconds);
    // The context is not passed on, because this callback must run to delete the client even when
    // the context is gone; done carries its own guard.
    client->sendRaw(Method::get, QStringLiteral("/v1/meta/info"), std::nullopt, "application/json", maxMetaInfoBytes,
                    nullptr, [client, box, done](ProtectResult<QByteArray> result) {
                        const std::optional<QString> fingerprint = box->fingerprint;
                        client->invalidate();
                        // deleteLater and not delete, as this code runs in a call queued on that
                        // very client.
                        client->deleteLater();
                        // A fingerprint counts as success even if the request itself failed, for
                        // example with a 401. Without one, an unreachable error is passed on as it
                        // is, and any other ending is reported as a missing certificate.
                        if (fingerprint) {
                            done(*fingerprint);
                        } else if (!result.ok() && result.error().kind() == ProtectError::Kind::unreachable) {
                            done(result.error());
                        } else {
                            done(ProtectError::unreachable(QStringLiteral("kein Zertifikat erhalten")));
                        }
                    });
}

void ProtectClient::metaInfo(QObject* context, Callback<ProtectMetaInfo> done)
{
    send<ProtectMetaInfo>(QStringLiteral("/v1/meta/info"), maxMetaInfoBytes, context, std::move(done),
                          &ProtectMetaInfo::fromJson);
}

void ProtectClient::cameras(QObject* context, Callback<QList<ProtectCamera>> done)
{
    send<QList<ProtectCamera>>(QStringLiteral("/v1/cameras"), maxCameraListBytes, context, std::move(done),
                               &ProtectCamera::listFromJson);
}

// Prefers the first quality in order, at the cost of a second request. With order high, low and
// only a low link existing, it asks the console to create high; if that brings no high link, the
// low one is used. Finding no link at all is a success with an empty value, not an error.
void ProtectClient::rtspURL(const QString& cameraId, const QStringList& order, QObject* context,
                            Callback<std::optional<QString>> done)
{
    done = guarded(context, std::move(done));
    if (order.isEmpty()) {
        later<std::optional<QString>>(nullptr, done, std::optional<QString>());
        return;
    }
    const std::optional<QString> path = cameraPath(cameraId, QStringLiteral("rtsps-stream"));
    if (!path) {
        later<std::optional<QString>>(nullptr, done, ProtectError::http(404));
        return;
    }
    const QString first = order.first();
    // Capturing this is fine because results are queued on the client and are discarded when it is
    // destroyed.
    send<RTSPSStreams>(
        *path, maxStreamLinksBytes, nullptr,
        [this, cameraId, order, first, done](ProtectResult<RTSPSStreams> existing) {
            if (!existing) {
                done(existing.error());
                return;
            }
            if (const auto link = existing.value().urls.constFind(first); link != existing.value().urls.constEnd()) {
                done(std::optional(StreamURL::normalizedRTSP(*link)));
                return;
            }
            createStreams(cameraId, first, [order, first, done, existing](std::optional<RTSPSStreams> created) {
                if (created && created->urls.contains(first)) {
                    done(std::optional(StreamURL::normalizedRTSP(created->urls.value(first))));
                    return;
                }
                // The existing links come before the created ones, so a usable link survives a
                // failed creation.
                std::optional<QString> link = existing.value().url(order);
                if (!link && created) {
                    link = created->url(order);
                }
                done(link ? std::optional(StreamURL::normalizedRTSP(*link)) : std::nullopt);
            });
        },
        &RTSPSStreams::fromJson);
}

// Requires an id that cameraPath accepts, since the path is dereferenced unchecked; rtspURL has
// tested it before. For quality "high" the body is {"qualities":["high"]}.
void ProtectClient::createStreams(const QString& cameraId, const QString& quality,
                                  std::function<void(std::optional<RTSPSStreams>)> done)
{
    const QByteArray body =
        QJsonDocument(QJsonObject{{QStringLiteral("qualities"), QJsonArray{quality}}}).toJson(QJsonDocument::Compact);
    // A failure here only means no new link; the caller falls back.
    sendRaw(Method::post, *cameraPath(cameraId, QStringLiteral("rtsps-stream")), body, "application/json",
            maxStreamLinksBytes, nullptr, [done](ProtectResult<QByteArray> result) {
                if (!result) {
                    done(std::nullopt);
                    return;
                }
                const std::optional<QJsonValue> json = JsonRead::parse(result.value());
                done(json ? RTSPSStreams::fromJson(*json) : std::nullopt);
            });
}

void ProtectClient::snapshot(const QString& cameraId, QObject* context, Callback<QByteArray> done)
{
    const std::optional<QString> path = cameraPath(cameraId, QStringLiteral("snapshot"));
    if (!path) {
        // An id that cannot form a path is answered like an unknown camera, without a request.
        later<QByteArray>(context, std::move(done), ProtectError::http(404));
        return;
    }
    sendRaw(Method::get, *path, std::nullopt, "image/jpeg", maxSnapshotBytes, context, std::move(done));
}

void ProtectClient::talkbackSession(const QString& cameraId, QObject* context, Callback<TalkbackSession> done)
{
    const std::optional<QString> path = cameraPath(cameraId, QStringLiteral("talkback-session"));
    if (!path) {
        later<TalkbackSession>(context, std::move(done), ProtectError::http(404));
        return;
    }
    // Sent without content, so sendRaw leaves out the content type.
    sendRaw(Method::post, *path, std::nullopt, "application/json", maxTalkbackBytes, context,
            [done = std::move(done)](ProtectResult<QByteArray> result) {
                if (!result) {
                    done(result.error());
                    return;
                }
                done(TalkbackSession::parse(result.value()));
            });
}

ProtectEventSocket* ProtectClient::eventsWebSocket(QObject* parent)
{
    QUrl url = m_baseURL;
    url.setScheme(QStringLiteral("wss"));
    url.setPath(m_baseURL.path() + QStringLiteral("/v1/subscribe/events"));
    QNetworkRequest request(url);
    if (m_sendsApiKey) {
        request.setRawHeader("X-API-KEY", m_apiKey.toUtf8());
    }
    // The socket gets the same check object, so a pin set by an HTTPS request applies to it, and
    // invalidate reaches it as well.
    auto* socket = new ProtectEventSocket(request, m_check, parent);
    // The list holds QPointers because it does not own the sockets; clearing the dead ones on each
    // call keeps it from growing.
    m_eventSockets.removeAll(nullptr);
    m_eventSockets.append(socket);
    return socket;
}

void ProtectClient::invalidate()
{
    // The flag is set at once on the calling thread, so admit refuses from here on even if the
    // aborts are still queued.
    m_check->invalidate();
    if (QThread::currentThread() == thread()) {
        abortRunning();
    } else {
        // Network objects may only be touched on their own thread.
        QMetaObject::invokeMethod(this, &ProtectClient::abortRunning, Qt::QueuedConnection);
    }
}

void ProtectClient::abortRunning()
{
    for (QNetworkAccessManager* manager : {m_manager, m_postManager}) {
        for (QNetworkReply* reply : manager->findChildren<QNetworkReply*>()) {
            if (reply->isRunning()) {
                // abort emits finished before it returns. The handler only schedules the deletion
                // and queues the result, so the replies in this list stay valid; with the flag
                // set, the result reads as an ended connection.
                reply->abort();
            }
        }
    }
    for (const QPointer<ProtectEventSocket>& socket : std::as_const(m_eventSockets)) {
        if (socket) {
            socket->abort();
        }
    }
    m_eventSockets.removeAll(nullptr);
}

// The one place where HTTP requests start. Early failures also go through later, so callers see
// the same asynchronous behaviour as for a real reply. maxReplyBytes is checked twice, while data
// arrives and again in outcome.
void ProtectClient::sendRaw(Method method, const QString& path, const std::optional<QByteArray>& body,
                            const QByteArray& accept, qint64 maxReplyBytes, QObject* context, Callback<QByteArray> done)
{
    done = guarded(context, std::move(done));
    if (m_check->isInvalidated()) {
        later<QByteArray>(nullptr, done, ProtectError::unreachable(endedText));
        return;
    }
    if (!m_hostIsValid) {
        later<QByteArray>(nullptr, done, ProtectError::unreachable(hostNotFoundText));
        return;
    }
    QUrl url = m_baseURL;
    // TolerantMode keeps the escapes made by cameraPath; the default mode would encode the percent
    // sign again and turn %2F into %252F.
    url.setPath(m_baseURL.path() + path, QUrl::TolerantMode);
    QNetworkRequest request = ConsoleNetwork::request(url);
    if (m_sendsApiKey) {
        request.setRawHeader("X-API-KEY", m_apiKey.toUtf8());
    }
    request.setRawHeader("Accept", accept);
    QNetworkReply* reply = nullptr;
    if (method == Method::post) {
        // Never sent twice: a body that cannot be rewound, over HTTP/1.1 (a
        // body of its own per request), on a fresh connection.
        if (body) {
            request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArray("application/json"));
        }
        request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
        request.setRawHeader("Connection", "close");
        auto* upload = new OneShotBody(body.value_or(QByteArray()));
        reply = m_postManager->post(request, upload);
        // The network manager does not take ownership of the body, and it must live as long as the
        // upload. The reply exists only after post, hence the late parent.
        upload->setParent(reply);
    } else {
        reply = m_manager->get(request);
    }
    // The transfer time-out only measures silence; the whole request has a
    // deadline too, and an answer no larger than its kind needs.
    QTimer::singleShot(m_deadlineMs, reply, [reply] {
        if (reply->isRunning()) {
            reply->setProperty(abortReasonProperty, QStringLiteral("Zeitüberschreitung"));
            reply->abort();
        }
    });
    // total is -1 while the length is unknown, and then only the received count can trip the
    // limit; a declared length ends the reply before the bytes arrive.
    connect(reply, &QNetworkReply::downloadProgress, reply, [reply, maxReplyBytes](qint64 received, qint64 total) {
        if ((received > maxReplyBytes || total > maxReplyBytes) && reply->isRunning()) {
            reply->setProperty(abortReasonProperty, QStringLiteral("Antwort zu groß"));
            reply->abort();
        }
    });
    connect(reply, &QNetworkReply::finished, this, [this, reply, done, maxReplyBytes] {
        reply->deleteLater();
        // outcome reads the reply here, before its deferred deletion; only the finished result is
        // queued.
        later<QByteArray>(nullptr, done, outcome(reply, maxReplyBytes));
    });
}

template <typename T>
void ProtectClient::send(const QString& path, qint64 maxReplyBytes, QObject* context, Callback<T> done,
                         std::function<std::optional<T>(const QJsonValue&)> decode)
{
    sendRaw(Method::get, path, std::nullopt, "application/json", maxReplyBytes, context,
            [done = std::move(done), decode = std::move(decode)](ProtectResult<QByteArray> result) {
                if (!result) {
                    done(result.error());
                    return;
                }
                const std::optional<QJsonValue> json = JsonRead::parse(result.value());
                // Text that is not JSON and JSON of the wrong shape end in the same decoding
                // error.
                std::optional<T> value = json ? decode(*json) : std::nullopt;
                if (!value) {
                    done(ProtectError::decoding());
                    return;
                }
                done(std::move(*value));
            });
}

// Queues the callback on this client. Destroying the client first discards the call, and the guard
// is tested when the call runs, not when it is queued.
template <typename T>
void ProtectClient::later(QObject* context, Callback<T> done, ProtectResult<T> result)
{
    done = guarded(context, std::move(done));
    QMetaObject::invokeMethod(
        this, [done = std::move(done), result = std::move(result)] { done(result); }, Qt::QueuedConnection);
}

ProtectResult<QByteArray> ProtectClient::outcome(QNetworkReply* reply, qint64 maxReplyBytes) const
{
    const QNetworkReply::NetworkError error = reply->error();
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // Errors below 200 are the network's and the proxy's; from 200 on Qt
    // reports what the HTTP status already says.
    const bool transportFailed = error != QNetworkReply::NoError && (error < 200 || !status.isValid());
    // A 404 comes as error 203 with a status and goes on to the code checks below;
    // ContentReSendError is 205 but has no status, so it is handled here.
    if (transportFailed) {
        // Asked first, as a refused certificate would otherwise look like a plain TLS failure. The
        // flag is never cleared, so later transport failures of this client are reported this way
        // too.
        if (m_check->sawChangedCertificate()) {
            return ProtectError::certificateChanged();
        }
        // Without the stored reason, an abort for size would read as a time-out, because both end
        // in OperationCanceledError. Once the client is invalidated the reason is ignored and the
        // ended text wins.
        if (const QVariant reason = reply->property(abortReasonProperty);
            reason.isValid() && !m_check->isInvalidated()) {
            return ProtectError::unreachable(reason.toString());
        }
        return ProtectError::unreachable(transportFailureText(reply));
    }
    if (!status.isValid()) {
        return ProtectError::decoding();
    }
    const int code = status.toInt();
    if (code >= 200 && code <= 299) {
        // An answer that arrived at once is done before its size is seen.
        if (reply->bytesAvailable() > maxReplyBytes) {
            return ProtectError::unreachable(QStringLiteral("Antwort zu groß"));
        }
        return reply->readAll();
    }
    if (code == 401 || code == 403) {
        return ProtectError::unauthorized();
    }
    return ProtectError::http(code);
}

QString ProtectClient::transportFailureText(QNetworkReply* reply) const
{
    // Comes before the error codes because the aborts of invalidate also arrive as
    // OperationCanceledError.
    if (m_check->isInvalidated()) {
        return endedText;
    }
    switch (reply->error()) {
    case QNetworkReply::ConnectionRefusedError:
        return QStringLiteral("Verbindung abgelehnt");
    case QNetworkReply::RemoteHostClosedError:
    case QNetworkReply::ContentReSendError: // closed before the answer; a POST is not sent again
        return QStringLiteral("Verbindung von der Gegenstelle geschlossen");
    case QNetworkReply::HostNotFoundError:
        return hostNotFoundText;
    case QNetworkReply::TimeoutError:
    case QNetworkReply::OperationCanceledError: // the transfer time-out aborts the reply
        return QStringLiteral("Zeitüberschreitung");
    case QNetworkReply::SslHandshakeFailedError:
        return QStringLiteral("TLS-Verbindung fehlgeschlagen");
    case QNetworkReply::NetworkSessionFailedError:
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::UnknownNetworkError:
        return QStringLiteral("Netzwerkfehler");
    default:
        return reply->errorString();
    }
}

std::optional<QString> ProtectClient::cameraPath(const QString& cameraId, const QString& leaf)
{
    // "." and ".." would be read as dot segments and address another
    // resource; no camera has such an id, nor an empty one.
    if (cameraId.isEmpty() || cameraId == QLatin1String(".") || cameraId == QLatin1String("..")) {
        return std::nullopt;
    }
    // Encoding keeps the id within one path segment: "a/b" with leaf "snapshot" gives
    // "/v1/cameras/a%2Fb/snapshot".
    return QStringLiteral("/v1/cameras/") + QString::fromLatin1(QUrl::toPercentEncoding(cameraId)) + QLatin1Char('/') +
           leaf;
}
