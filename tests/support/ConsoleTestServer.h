#pragma once

#include "TestCertificate.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QString>

#include <memory>

class QHostAddress;
class QTcpServer;
class QTcpSocket;
class QWebSocket;
class QWebSocketServer;

// One HTTP request as the test console received it.
struct RecordedRequest {
    QByteArray method;
    QByteArray target; // path and query exactly as sent
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;
    bool webSocketUpgrade = false;

    bool hasHeader(QByteArrayView name) const;
    QByteArray header(QByteArrayView name) const;
};

struct TestResponse {
    int status = 200;
    QByteArray body;
    QByteArray contentType = "application/json";
    QList<QPair<QByteArray, QByteArray>> headers;
    bool hang = false; // accept the request and never answer
    bool drop = false; // close the connection right after reading the request, without an answer
    bool keepAlive = false; // answer and leave the connection open for the next request
    int dripMs = 0; // send the answer one byte per this many milliseconds

    // Reads the request and closes the connection (a kept-alive connection
    // that the console reset).
    static TestResponse dropped();

    static TestResponse json(const QByteArray& body, int status = 200);
    static TestResponse empty(int status);
    static TestResponse redirect(const QByteArray& location, int status = 302);
    static TestResponse never();
    // The console's reply to a talkback-session request (POST
    // ".../v1/cameras/<id>/talkback-session"): the RTP endpoint of the
    // camera's speaker, the codec, the sampling rate and the sample size.
    static TestResponse talkbackSession(const QString& host, quint16 port,
                                        const QString& codec = QStringLiteral("opus"), int samplingRate = 24000,
                                        int bitsPerSample = 16);
};

// A camera console stand-in for loopback tests: HTTPS on 127.0.0.1 with a
// certificate the test made, canned answers per method and target, a record
// of every request, and WebSocket upgrades on chosen paths. Each answer
// closes its connection, so every request makes a fresh TLS handshake,
// unless the answer is marked to keep it alive.
// Made with `plainHttp()` it speaks plain HTTP instead (a webhook target).
class ConsoleTestServer : public QObject {
    Q_OBJECT
public:
    explicit ConsoleTestServer(TestCertificate certificate = TestCertificate::generate(), QObject* parent = nullptr);
    // The same canned answers and records over plain HTTP, without TLS.
    static std::unique_ptr<ConsoleTestServer> plainHttp();
    ~ConsoleTestServer() override;

    // Listens on 127.0.0.1 on a free port; false when that fails.
    bool listen();
    // Listens on `address` (a console behind a tunnel's peer), on a free
    // port unless one is given (a server whose port is fixed).
    bool listen(const QHostAddress& address, quint16 port = 0);
    quint16 port() const;
    // "127.0.0.1:<port>", the console address a client is given.
    QString address() const;

    const TestCertificate& certificate() const { return m_certificate; }
    // SHA-256 of the current certificate's DER as upper-case hex pairs
    // joined by ":".
    QString fingerprint() const;
    // Serves this certificate on connections from now on.
    void setCertificate(TestCertificate certificate);

    void route(const QByteArray& method, const QByteArray& target, const TestResponse& response);
    // Accepts WebSocket upgrades on this target (path and query).
    void acceptWebSockets(const QByteArray& target);
    // Upgrades on this target get its route's answer again.
    void refuseWebSockets(const QByteArray& target);

    const QList<RecordedRequest>& requests() const { return m_requests; }
    QList<RecordedRequest> requestsTo(const QByteArray& target) const;
    // TLS handshakes that completed, and ones the peer broke off.
    int completedHandshakes() const { return m_completedHandshakes; }
    int failedHandshakes() const { return m_failedHandshakes; }

    QList<QWebSocket*> webSockets() const;
    void sendText(const QString& message);

signals:
    void requestReceived(const RecordedRequest& request);
    void webSocketConnected(QWebSocket* socket);

private:
    struct PlainTag { };
    explicit ConsoleTestServer(PlainTag);
    void setUpWebSockets();
    void applyConfiguration();
    void accept(QTcpSocket* socket);
    void onReadyRead(QTcpSocket* socket);
    void answer(QTcpSocket* socket, const RecordedRequest& request);

    TestCertificate m_certificate;
    bool m_plain = false;
    QTcpServer* m_server;
    QWebSocketServer* m_webSocketServer;
    QHash<QByteArray, TestResponse> m_routes; // "METHOD target"
    QList<QByteArray> m_webSocketTargets;
    QList<RecordedRequest> m_requests;
    QList<QPointer<QWebSocket>> m_webSockets;
    int m_completedHandshakes = 0;
    int m_failedHandshakes = 0;
};
