/*
 * Runs a small HTTP server for tests, over TLS or plain TCP, driven by Qt signals. A new
 * connection goes through accept() to onReadyRead(), which waits for a whole request, records and
 * announces it, and then either hands the socket to the WebSocket server or lets answer() send the
 * response registered for that method and target. The event loop must run for this to happen.
 * Routes and upgrade targets are looked up for each request, so a test can change them while the
 * server is listening.
 */
#include "ConsoleTestServer.h"

#include <QCryptographicHash>
#include <QHostAddress>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSslConfiguration>
#include <QSslServer>
#include <QSslSocket>
#include <QTcpServer>
#include <QTimer>
#include <QWebSocket>
#include <QWebSocketServer>

// Tells a header sent with an empty value from one that is missing; header() returns an empty
// array for both.
bool RecordedRequest::hasHeader(QByteArrayView name) const
{
    for (const auto& [key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

QByteArray RecordedRequest::header(QByteArrayView name) const
{
    for (const auto& [key, value] : headers) {
        // The first match is returned when a header is repeated. Names are compared without regard
        // to case.
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return {};
}

TestResponse TestResponse::json(const QByteArray& body, int status)
{
    TestResponse response;
    response.status = status;
    response.body = body;
    return response;
}

TestResponse TestResponse::talkbackSession(const QString& host, quint16 port, const QString& codec, int samplingRate,
                                           int bitsPerSample)
{
    const QString address = host.contains(u':') ? u'[' + host + u']' : host;
    QJsonObject reply;
    reply.insert(QStringLiteral("url"), QStringLiteral("rtp://%1:%2").arg(address).arg(port));
    reply.insert(QStringLiteral("codec"), codec);
    reply.insert(QStringLiteral("samplingRate"), samplingRate);
    reply.insert(QStringLiteral("bitsPerSample"), bitsPerSample);
    return json(QJsonDocument(reply).toJson(QJsonDocument::Compact));
}

TestResponse TestResponse::empty(int status)
{
    TestResponse response;
    response.status = status;
    // An empty content type makes answer() leave that header out.
    response.contentType.clear();
    return response;
}

TestResponse TestResponse::redirect(const QByteArray& location, int status)
{
    TestResponse response = empty(status);
    response.headers.append({"Location", location});
    return response;
}

TestResponse TestResponse::never()
{
    TestResponse response;
    response.hang = true;
    return response;
}

TestResponse TestResponse::dropped()
{
    TestResponse response;
    response.drop = true;
    return response;
}

static QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 200:
        return "OK";
    case 204:
        return "No Content";
    case 301:
        return "Moved Permanently";
    case 302:
        return "Found";
    case 400:
        return "Bad Request";
    case 401:
        return "Unauthorized";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 500:
        return "Internal Server Error";
    default:
        return "Status";
    }
}

ConsoleTestServer::ConsoleTestServer(TestCertificate certificate, QObject* parent)
    : QObject(parent)
    , m_certificate(std::move(certificate))
    , m_server(new QSslServer(this))
    , m_webSocketServer(new QWebSocketServer(QStringLiteral("console-test"), QWebSocketServer::NonSecureMode, this))
{
    auto* tls = static_cast<QSslServer*>(m_server);
    applyConfiguration();
    // A TLS server emits this signal once the handshake is done, whereas newConnection comes
    // earlier. The loop empties the queue, as several connections may be waiting.
    connect(tls, &QSslServer::pendingConnectionAvailable, this, [this, tls] {
        while (QTcpSocket* tcp = tls->nextPendingConnection()) {
            auto* socket = qobject_cast<QSslSocket*>(tcp);
            if (!socket) {
                tcp->deleteLater();
                continue;
            }
            ++m_completedHandshakes;
            accept(socket);
        }
    });
    // A connection whose handshake fails does not reach the queue above, so it is counted from the
    // error signal.
    connect(tls, &QSslServer::errorOccurred, this,
            [this](QSslSocket*, QAbstractSocket::SocketError) { ++m_failedHandshakes; });
    setUpWebSockets();
}

// m_server is a plain QTcpServer here. The m_plain flag keeps applyConfiguration() from casting it
// to QSslServer, which would be undefined behaviour.
ConsoleTestServer::ConsoleTestServer(PlainTag)
    : m_certificate()
    , m_plain(true)
    , m_server(new QTcpServer(this))
    , m_webSocketServer(new QWebSocketServer(QStringLiteral("webhook-test"), QWebSocketServer::NonSecureMode, this))
{
    connect(m_server, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket* socket = m_server->nextPendingConnection()) {
            accept(socket);
        }
    });
    setUpWebSockets();
}

std::unique_ptr<ConsoleTestServer> ConsoleTestServer::plainHttp()
{
    // The constructor is private and std::make_unique could not call it, hence the direct new.
    return std::unique_ptr<ConsoleTestServer>(new ConsoleTestServer(PlainTag{}));
}

void ConsoleTestServer::setUpWebSockets()
{
    connect(m_webSocketServer, &QWebSocketServer::newConnection, this, [this] {
        while (QWebSocket* socket = m_webSocketServer->nextPendingConnection()) {
            socket->setParent(this);
            // The socket is listed before the signal goes out, so a slot can already reach it
            // through webSockets() or sendText(). The list holds guarded pointers, which turn null
            // when a socket is deleted.
            m_webSockets.append(socket);
            emit webSocketConnected(socket);
        }
    });
}

void ConsoleTestServer::accept(QTcpSocket* socket)
{
    // Plain HTTP sockets delete themselves when the connection ends. onReadyRead() removes this
    // link before a WebSocket handover.
    connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onReadyRead(socket); });
    // Data may have arrived before readyRead was connected, and no new signal is due for it.
    // Without this call such a request could wait forever.
    if (socket->bytesAvailable() > 0) {
        onReadyRead(socket);
    }
}

ConsoleTestServer::~ConsoleTestServer() = default;

void ConsoleTestServer::applyConfiguration()
{
    if (m_plain) {
        return;
    }
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    configuration.setLocalCertificate(m_certificate.certificate);
    configuration.setPrivateKey(m_certificate.key);
    // Clients are not asked for a certificate of their own.
    configuration.setPeerVerifyMode(QSslSocket::VerifyNone);
    static_cast<QSslServer*>(m_server)->setSslConfiguration(configuration);
}

bool ConsoleTestServer::listen()
{
    // Port 0 lets the system choose a free port, so port() and address() are meaningful only after
    // this has succeeded.
    return m_server->listen(QHostAddress::LocalHost, 0);
}

bool ConsoleTestServer::listen(const QHostAddress& address, quint16 port)
{
    return m_server->listen(address, port);
}

quint16 ConsoleTestServer::port() const
{
    return m_server->serverPort();
}

QString ConsoleTestServer::address() const
{
    return QStringLiteral("127.0.0.1:%1").arg(port());
}

QString ConsoleTestServer::fingerprint() const
{
    const QByteArray digest = QCryptographicHash::hash(m_certificate.der(), QCryptographicHash::Sha256);
    // Bytes 0x0A 0xFF would read "0A:FF"; the 32 bytes of the digest give 95 characters.
    return QString::fromLatin1(digest.toHex(':').toUpper());
}

void ConsoleTestServer::setCertificate(TestCertificate certificate)
{
    m_certificate = std::move(certificate);
    applyConfiguration();
}

void ConsoleTestServer::route(const QByteArray& method, const QByteArray& target, const TestResponse& response)
{
    // Inserting replaces an earlier answer for the same key. The lookup is exact, so the case of
    // the method and the query string both count.
    m_routes.insert(method + ' ' + target, response);
}

void ConsoleTestServer::acceptWebSockets(const QByteArray& target)
{
    m_webSocketTargets.append(target);
}

void ConsoleTestServer::refuseWebSockets(const QByteArray& target)
{
    // Removes repeated entries too, since the same target may have been added more than once.
    // WebSockets already open stay open.
    m_webSocketTargets.removeAll(target);
}

QList<RecordedRequest> ConsoleTestServer::requestsTo(const QByteArray& target) const
{
    QList<RecordedRequest> matching;
    for (const RecordedRequest& request : m_requests) {
        if (request.target == target)
            matching.append(request);
    }
    return matching;
}

QList<QWebSocket*> ConsoleTestServer::webSockets() const
{
    QList<QWebSocket*> open;
    for (const auto& socket : m_webSockets) {
        if (socket)
            open.append(socket.data());
    }
    return open;
}

void ConsoleTestServer::sendText(const QString& message)
{
    for (QWebSocket* socket : webSockets()) {
        socket->sendTextMessage(message);
    }
}

void ConsoleTestServer::onReadyRead(QTcpSocket* socket)
{
    // Peek rather than read, so that a WebSocket upgrade can be handed over
    // with its request still unread.
    const QByteArray pending = socket->peek(socket->bytesAvailable());
    const qsizetype headerEnd = pending.indexOf("\r\n\r\n");
    // The headers are not complete yet. The bytes stay in the socket, so the next readyRead looks
    // at the request again from its start.
    if (headerEnd < 0) {
        return;
    }
    const QList<QByteArray> lines = pending.left(headerEnd).split('\n');
    // Trimming removes the carriage return left by the split. value() gives an empty array for a
    // missing part, so a malformed request line ends in an empty method or target instead of an
    // index out of range.
    const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
    RecordedRequest request;
    request.method = requestLine.value(0);
    request.target = requestLine.value(1);
    qsizetype contentLength = 0;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines[i].trimmed();
        const qsizetype colon = line.indexOf(':');
        if (colon <= 0)
            continue;
        const QByteArray name = line.left(colon).trimmed();
        const QByteArray value = line.mid(colon + 1).trimmed();
        request.headers.append({name, value});
        if (name.compare("content-length", Qt::CaseInsensitive) == 0)
            contentLength = value.toLongLong();
    }
    // The 4 covers the blank line that ends the headers: with headerEnd 100 and a body of 20 bytes
    // the request is 124 bytes long. Without a Content-Length header the body counts as empty.
    const qsizetype total = headerEnd + 4 + contentLength;
    if (pending.size() < total) {
        return;
    }
    request.webSocketUpgrade = request.header("upgrade").compare("websocket", Qt::CaseInsensitive) == 0;
    if (request.webSocketUpgrade && m_webSocketTargets.contains(request.target)) {
        m_requests.append(request);
        emit requestReceived(request);
        // Both links must go before the handover: later bytes are WebSocket frames, not HTTP
        // requests, and the WebSocket server takes over ownership, so the socket must no longer
        // delete itself.
        disconnect(socket, &QTcpSocket::readyRead, this, nullptr);
        disconnect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        m_webSocketServer->handleConnection(socket);
        return;
    }
    // Takes exactly this request out of the socket; bytes after it stay in the buffer.
    socket->read(total);
    request.body = pending.mid(headerEnd + 4, contentLength);
    m_requests.append(request);
    // The signal comes before the route lookup in answer(), so a directly connected slot can still
    // set the response for this very request.
    emit requestReceived(request);
    answer(socket, request);
}

void ConsoleTestServer::answer(QTcpSocket* socket, const RecordedRequest& request)
{
    // A request without a route gets a 404 with no body.
    const TestResponse response = m_routes.value(request.method + ' ' + request.target, TestResponse::empty(404));
    if (response.hang) {
        return;
    }
    if (response.drop) {
        // abort() closes at once, so the client sees the connection end without a status line.
        socket->abort();
        return;
    }
    QByteArray out = "HTTP/1.1 " + QByteArray::number(response.status) + ' ' + reasonPhrase(response.status) + "\r\n";
    if (!response.contentType.isEmpty())
        out += "Content-Type: " + response.contentType + "\r\n";
    for (const auto& [name, value] : response.headers)
        out += name + ": " + value + "\r\n";
    // The length is sent for an empty body too, so that a client on a kept-alive connection knows
    // where the answer ends.
    out += "Content-Length: " + QByteArray::number(response.body.size()) + "\r\n";
    out += response.keepAlive ? "Connection: keep-alive\r\n\r\n" : "Connection: close\r\n\r\n";
    out += response.body;
    if (response.dripMs > 0) {
        // The timer is a child of the socket and goes away with it, so nothing is written after
        // the socket is deleted.
        auto* timer = new QTimer(socket);
        // The remaining bytes are shared because a lambda cannot change what it captured by value.
        // Headers drip as well: 200 bytes at 10 ms take about two seconds.
        auto left = std::make_shared<QByteArray>(out);
        connect(timer, &QTimer::timeout, socket, [socket, timer, left] {
            socket->write(left->left(1));
            left->remove(0, 1);
            if (left->isEmpty()) {
                timer->stop();
                socket->disconnectFromHost();
            }
        });
        timer->start(response.dripMs);
        return;
    }
    socket->write(out);
    if (!response.keepAlive) {
        // Unlike abort(), this sends the bytes still waiting before it closes.
        socket->disconnectFromHost();
    }
}
