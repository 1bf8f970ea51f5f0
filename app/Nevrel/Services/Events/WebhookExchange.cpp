/*
 * Sends one webhook request over its own TCP or TLS connection and reports the answer's status or
 * the reason there is none. start() creates the exchange, arms the deadline and connects; the
 * request goes out once the connection stands, and received() gathers bytes until readStatus()
 * finds a final status or rejects them. A status, a transport error, a closed connection and the
 * time-out all lead to finish(), where m_finished lets only the first one through. The exchange
 * frees itself there, or when its context is destroyed.
 */
#include "Services/Events/WebhookExchange.h"

#include <QSslSocket>
#include <QTcpSocket>

namespace {

// More than any status line and interim answers need.
constexpr qsizetype maxHeadBytes = 64 * 1024;

// The line that starts at `from`, without its line end, and where the next
// one starts; none while its end has not arrived.
std::optional<std::pair<QByteArray, qsizetype>> lineAt(const QByteArray& bytes, qsizetype from)
{
    const qsizetype end = bytes.indexOf('\n', from);
    if (end < 0)
        return std::nullopt;
    QByteArray line = bytes.mid(from, end - from);
    // A bare "\n" ends a line as well; the returned offset lies past it in both cases.
    if (line.endsWith('\r'))
        line.chop(1);
    return std::make_pair(line, end + 1);
}

// "HTTP/1.x" and a three-digit status, then the end or a blank and the
// reason.
std::optional<int> statusOf(const QByteArray& line)
{
    // In "HTTP/1.1 204 No Content" the blanks are at 8 and 12 and the digits at 9 to 11, which the
    // loop adds up as 2, 20, 204. The size check keeps these reads in range.
    if (line.size() < 12 || !line.startsWith("HTTP/1.") || line[8] != ' ')
        return std::nullopt;
    if (line.size() > 12 && line[12] != ' ')
        return std::nullopt;
    int status = 0;
    for (int i = 9; i < 12; ++i) {
        if (line[i] < '0' || line[i] > '9')
            return std::nullopt;
        status = status * 10 + (line[i] - '0');
    }
    // Three digits can still be too small, such as "042".
    if (status < 100)
        return std::nullopt;
    return status;
}

CameraActionError::Transport transportOf(QAbstractSocket::SocketError error)
{
    switch (error) {
    case QAbstractSocket::SocketTimeoutError:
        return CameraActionError::Transport::timedOut;
    case QAbstractSocket::ConnectionRefusedError:
        return CameraActionError::Transport::connectionRefused;
    case QAbstractSocket::HostNotFoundError:
        return CameraActionError::Transport::hostNotFound;
    case QAbstractSocket::SslHandshakeFailedError:
        return CameraActionError::Transport::certificateRefused;
    default:
        return CameraActionError::Transport::other;
    }
}

bool isSecure(const QUrl& url)
{
    return url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0;
}

} // namespace

// m_guarded remembers that a context was given, since a null m_context alone cannot tell "none
// given" from "already destroyed".
WebhookExchange::WebhookExchange(Request request, QObject* context, Completion done)
    : m_request(std::move(request))
    , m_context(context)
    , m_guarded(context != nullptr)
    , m_done(std::move(done))
{
}

void WebhookExchange::start(Request request, QObject* context, std::chrono::milliseconds timeout, Completion done)
{
    auto* exchange = new WebhookExchange(std::move(request), context, std::move(done));
    if (context) {
        // A gone context hears nothing, and the connection ends with it.
        connect(context, &QObject::destroyed, exchange, [exchange] {
            // Set before abort(), whose `disconnected` signal would otherwise lead into finish()
            // and report.
            exchange->m_finished = true;
            exchange->m_deadline.stop();
            if (exchange->m_socket)
                exchange->m_socket->abort();
            exchange->deleteLater();
        });
    }
    exchange->m_deadline.setSingleShot(true);
    connect(&exchange->m_deadline, &QTimer::timeout, exchange,
            [exchange] { exchange->failed(CameraActionError::Transport::timedOut); });
    // Started before connecting, so one deadline covers the lookup, the connection, the TLS
    // handshake and the answer.
    exchange->m_deadline.start(timeout);
    exchange->connectSocket();
}

QByteArray WebhookExchange::requestBytes(const Request& request)
{
    QByteArray target = request.url.toEncoded(QUrl::RemoveScheme | QUrl::RemoveAuthority | QUrl::RemoveFragment);
    if (!target.startsWith('/'))
        target.prepend('/');
    QUrl authority = request.url;
    // User info does not belong in "Host"; an explicit port stays, as in "host:8443".
    authority.setUserInfo(QString());
    QByteArray bytes = (request.method == Method::post ? "POST " : "GET ") + target + " HTTP/1.1\r\n";
    bytes += "Host: " + authority.authority(QUrl::FullyEncoded).toUtf8() + "\r\n";
    if (!request.token.isEmpty())
        bytes += "Authorization: Bearer " + request.token.toUtf8() + "\r\n";
    // A POST says that it carries nothing; a server may refuse one whose
    // length it cannot tell.
    if (request.method == Method::post)
        bytes += "Content-Length: 0\r\n";
    bytes += "\r\n";
    return bytes;
}

WebhookExchange::StatusRead WebhookExchange::readStatus(const QByteArray& received)
{
    qsizetype at = 0;
    for (;;) {
        const auto statusLine = lineAt(received, at);
        // An unfinished line means "wait for more" until over 64 KiB have come in, counting
        // everything received, interim answers included.
        if (!statusLine)
            return StatusRead{std::nullopt, received.size() > maxHeadBytes};
        const std::optional<int> status = statusOf(statusLine->first);
        if (!status)
            return StatusRead{std::nullopt, true};
        // 101 counts as final, because after it the connection leaves HTTP and no further status
        // line follows.
        if (*status >= 200 || *status == 101)
            return StatusRead{status, false};
        // An interim answer ("100 Continue"): its header lines up to the
        // empty one, then the next status line.
        at = statusLine->second;
        // After "HTTP/1.1 100 Continue" and its empty line, `at` is 25, where the next status line
        // starts.
        for (;;) {
            const auto header = lineAt(received, at);
            if (!header)
                return StatusRead{std::nullopt, received.size() > maxHeadBytes};
            at = header->second;
            if (header->first.isEmpty())
                break;
        }
    }
}

void WebhookExchange::connectSocket()
{
    const QUrl& url = m_request.url;
    const QByteArray bytes = requestBytes(m_request);
    const auto send = [this, bytes] { m_socket->write(bytes); };
    if (isSecure(url)) {
        auto* socket = new QSslSocket(this);
        m_socket = socket;
        // Waits for `encrypted` rather than `connected`, so the request and its token are written
        // only after the handshake.
        connect(socket, &QSslSocket::encrypted, this, send);
    } else {
        m_socket = new QTcpSocket(this);
        connect(m_socket, &QAbstractSocket::connected, this, send);
    }
    connect(m_socket, &QIODevice::readyRead, this, &WebhookExchange::received);
    connect(m_socket, &QAbstractSocket::errorOccurred, this, [this](QAbstractSocket::SocketError error) {
        // The status line may still sit unread in the buffer when the server closes, so it is read
        // first. If that ends the exchange, the later finish() and failed() calls do nothing.
        if (error == QAbstractSocket::RemoteHostClosedError) {
            received();
            // Closed before a whole status line: an answer begun is not
            // HTTP, none at all is a failed connection.
            if (!m_received.isEmpty())
                finish(CameraActionError::badResponse());
        }
        failed(transportOf(error));
    });
    connect(m_socket, &QAbstractSocket::disconnected, this, [this] {
        received();
        if (!m_received.isEmpty())
            finish(CameraActionError::badResponse());
        failed(CameraActionError::Transport::other);
    });

    const quint16 port = url.port(isSecure(url) ? 443 : 80);
    if (auto* socket = qobject_cast<QSslSocket*>(m_socket)) {
        const QString name = m_request.verifyName.isEmpty() ? url.host() : m_request.verifyName;
        socket->connectToHostEncrypted(url.host(), port, name);
    } else {
        m_socket->connectToHost(url.host(), port);
    }
}

void WebhookExchange::received()
{
    if (m_finished)
        return;
    // An answer can arrive in pieces, so the bytes are kept and read again from the start:
    // "HTTP/1.1 2" has no line end yet and gives neither a status nor `bad`.
    m_received += m_socket->readAll();
    const StatusRead read = readStatus(m_received);
    if (read.status)
        finish(*read.status);
    else if (read.bad)
        finish(CameraActionError::badResponse());
}

void WebhookExchange::failed(CameraActionError::Transport transport)
{
    finish(CameraActionError::transportFailure(transport, m_request.reportedHost));
}

void WebhookExchange::finish(Outcome outcome)
{
    if (m_finished)
        return;
    m_finished = true;
    m_deadline.stop();
    if (m_socket) {
        // Disconnected before abort(), so that the `disconnected` signal this causes does not come
        // back here. The rest of the answer is dropped unread.
        m_socket->disconnect(this);
        m_socket->abort();
    }
    // Deferred, because this can run inside a signal of the socket or the timer, both of which the
    // exchange owns.
    deleteLater();
    if (m_guarded && !m_context)
        return;
    // Comes last, when the connection is already closed and the deadline stopped.
    if (m_done)
        m_done(std::move(outcome));
}
