#pragma once

#include "DurududOzo/PinnedCertificateCheck.h"
#include "DurududOzo/ProtectCamera.h"
#include "DurududOzo/ProtectMetaInfo.h"
#include "DurududOzo/ProtectResult.h"
#include "DurududOzo/RTSPSStreams.h"
#include "DurududOzo/TalkbackSession.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

class QNetworkAccessManager;
class QNetworkReply;
class ProtectEventSocket;

// The client of the console's integration HTTP API.
//
// The console's certificate is trusted by its SHA-256 pin alone, never by a
// certificate authority. A client built without a pin learns the pin on its
// first handshake and reports it through onNewFingerprint, but sends no API
// key: the key only ever goes to a console whose certificate matches a pin
// the user confirmed (see probeFingerprint()).
//
// Requests are asynchronous. Each calls its `done` exactly once, later, on
// the client's thread, unless `context` (when given) is destroyed first or
// the client itself is destroyed; invalidate() ends running requests with
// an error. Use the client from the thread it lives in.
class ProtectClient : public QObject {
    Q_OBJECT
public:
    template <typename T>
    using Callback = std::function<void(ProtectResult<T>)>;
    using FingerprintCallback = PinnedCertificateCheck::FingerprintCallback;

    // The largest answer each kind of request takes; a longer one ends the
    // request ("Antwort zu groß").
    static constexpr qint64 maxMetaInfoBytes = 64 * 1024;
    static constexpr qint64 maxCameraListBytes = 8 * 1024 * 1024;
    static constexpr qint64 maxStreamLinksBytes = 64 * 1024;
    static constexpr qint64 maxSnapshotBytes = 16 * 1024 * 1024;
    static constexpr qint64 maxTalkbackBytes = 64 * 1024;

    // `host` is the console address as typed; an empty pin text counts as
    // no pin. A time-out of zero or less means 60 s; it bounds both the
    // silence within a request and the request as a whole, so an answer
    // sent a byte at a time cannot keep it alive.
    ProtectClient(const QString& host, const QString& apiKey, std::optional<QString> pinnedFingerprint,
                  FingerprintCallback onNewFingerprint, double requestTimeoutSeconds, QObject* parent = nullptr);
    ~ProtectClient() override;

    // "https://" + host[:port] + "/proxy/protect/integration"; an address
    // that cannot resolve when the host text gives none.
    const QUrl& baseURL() const { return m_baseURL; }
    const QString& apiKey() const { return m_apiKey; }
    // Whether requests carry the "X-API-KEY" header: only with a key and a
    // pin given at construction.
    bool sendsApiKey() const { return m_sendsApiKey; }
    std::optional<QString> pinnedFingerprint() const;
    bool sawChangedCertificate() const;
    bool isInvalidated() const;
    // Called once when the client pins a certificate it had no pin for.
    void setOnNewFingerprint(FingerprintCallback callback);

    // The API base URL for a console address: trimmed, "https://" put in
    // front when no scheme is given, any scheme replaced by https, path set
    // and query dropped; none without a host.
    static std::optional<QUrl> baseURL(const QString& host);
    // The form in which two console addresses are compared: lower-case
    // host, IPv6 in brackets, ":port" only when the port is not 443.
    static std::optional<QString> canonicalHost(const QString& host);
    // The fingerprint of the certificate the console at `host` presents,
    // read with a keyless request whose answer does not matter.
    static void probeFingerprint(const QString& host, QObject* context, Callback<QString> done,
                                 double timeoutSeconds = 10.0);

    void metaInfo(QObject* context, Callback<ProtectMetaInfo> done);
    void cameras(QObject* context, Callback<QList<ProtectCamera>> done);
    // The normalized RTSP link of the first quality in `order` that the
    // camera offers, creating the link of the first one on the console when
    // it is missing; none when no quality of `order` is to be had.
    void rtspURL(const QString& cameraId, const QStringList& order, QObject* context,
                 Callback<std::optional<QString>> done);
    // The camera's current picture as JPEG bytes.
    void snapshot(const QString& cameraId, QObject* context, Callback<QByteArray> done);
    void talkbackSession(const QString& cameraId, QObject* context, Callback<TalkbackSession> done);

    // The event WebSocket, not yet started (ProtectEventSocket::start()).
    ProtectEventSocket* eventsWebSocket(QObject* parent = nullptr);

    // Marks the client invalidated for good, aborts its running requests and
    // event sockets, and keeps any new request from leaving.
    void invalidate();

private:
    enum class Method { get, post };

    void sendRaw(Method method, const QString& path, const std::optional<QByteArray>& body, const QByteArray& accept,
                 qint64 maxReplyBytes, QObject* context, Callback<QByteArray> done);
    template <typename T>
    void send(const QString& path, qint64 maxReplyBytes, QObject* context, Callback<T> done,
              std::function<std::optional<T>(const QJsonValue&)> decode);
    QNetworkAccessManager* makeManager(int transferTimeoutMs);
    void createStreams(const QString& cameraId, const QString& quality,
                       std::function<void(std::optional<RTSPSStreams>)> done);
    ProtectResult<QByteArray> outcome(QNetworkReply* reply, qint64 maxReplyBytes) const;
    QString transportFailureText(QNetworkReply* reply) const;
    void abortRunning();
    // "/v1/cameras/<id>/<leaf>" with the id percent-encoded as one segment;
    // none for an id that cannot be one.
    static std::optional<QString> cameraPath(const QString& cameraId, const QString& leaf);
    template <typename T>
    void later(QObject* context, Callback<T> done, ProtectResult<T> result);

    QUrl m_baseURL;
    bool m_hostIsValid;
    QString m_apiKey;
    bool m_sendsApiKey;
    std::shared_ptr<PinnedCertificateCheck> m_check;
    QNetworkAccessManager* m_manager;
    // POSTs go out on a connection of their own that is closed after the
    // answer, so they never meet a kept-alive connection the console has
    // already dropped.
    QNetworkAccessManager* m_postManager;
    int m_deadlineMs;
    QList<QPointer<ProtectEventSocket>> m_eventSockets;
};
