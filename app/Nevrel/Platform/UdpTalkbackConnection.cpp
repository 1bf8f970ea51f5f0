#include "Platform/UdpTalkbackConnection.h"

#include <QHostInfo>

#include <cerrno>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

static constexpr int retryIntervalMs = 500;

// A link-local address's zone: an interface index or name.
static uint32_t scopeIndex(const QString& scope)
{
    bool numeric = false;
    const uint index = scope.toUInt(&numeric);
    if (numeric || scope.isEmpty())
        return index;
    return ::if_nametoindex(scope.toLocal8Bit().constData());
}

static QString errnoText(int error)
{
    return qt_error_string(error);
}

UdpTalkbackConnection::UdpTalkbackConnection(QObject* parent)
    : TalkbackConnection(parent)
    , m_retry(this)
{
    m_retry.setSingleShot(true);
    m_retry.setInterval(retryIntervalMs);
    connect(&m_retry, &QTimer::timeout, this, &UdpTalkbackConnection::attempt);
}

UdpTalkbackConnection::~UdpTalkbackConnection()
{
    closeSocket();
}

void UdpTalkbackConnection::start(const QString& host, quint16 port, Handlers handlers)
{
    m_host = host;
    m_port = port;
    m_handlers = std::move(handlers);
    attempt();
}

void UdpTalkbackConnection::attempt()
{
    if (m_cancelled)
        return;
    QHostAddress literal;
    if (literal.setAddress(m_host)) {
        connectTo(literal);
        return;
    }
    m_lookupId = QHostInfo::lookupHost(m_host, this, [this](const QHostInfo& info) {
        m_lookupId = -1;
        if (m_cancelled)
            return;
        if (info.error() != QHostInfo::NoError || info.addresses().isEmpty()) {
            wait(info.errorString());
            return;
        }
        connectTo(info.addresses().constFirst());
    });
}

void UdpTalkbackConnection::connectTo(const QHostAddress& address)
{
    closeSocket();
    sockaddr_storage storage{};
    socklen_t length = 0;
    if (address.protocol() == QAbstractSocket::IPv6Protocol) {
        auto* v6 = reinterpret_cast<sockaddr_in6*>(&storage);
        v6->sin6_family = AF_INET6;
        v6->sin6_port = htons(m_port);
        const Q_IPV6ADDR bytes = address.toIPv6Address();
        std::copy(std::begin(bytes.c), std::end(bytes.c), v6->sin6_addr.s6_addr);
        v6->sin6_scope_id = scopeIndex(address.scopeId());
        length = sizeof(sockaddr_in6);
    } else {
        auto* v4 = reinterpret_cast<sockaddr_in*>(&storage);
        v4->sin_family = AF_INET;
        v4->sin_port = htons(m_port);
        v4->sin_addr.s_addr = htonl(address.toIPv4Address());
        length = sizeof(sockaddr_in);
    }

    const int fd = ::socket(storage.ss_family, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        const QString reason = errnoText(errno);
        if (m_handlers.failed)
            m_handlers.failed(reason);
        return;
    }
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&storage), length) != 0) {
        const QString reason = errnoText(errno);
        ::close(fd);
        wait(reason);
        return;
    }
    m_socket = fd;
    m_peer = address;
    if (m_handlers.ready)
        m_handlers.ready();
}

void UdpTalkbackConnection::wait(const QString& reason)
{
    if (m_cancelled)
        return;
    if (m_handlers.waiting)
        m_handlers.waiting(reason);
    m_retry.start();
}

std::optional<QString> UdpTalkbackConnection::send(const QByteArray& datagram)
{
    if (m_socket < 0)
        return errnoText(ENOTCONN);
    for (;;) {
        const ssize_t written = ::send(m_socket, datagram.constData(), size_t(datagram.size()), MSG_NOSIGNAL);
        if (written >= 0)
            return std::nullopt;
        if (errno != EINTR)
            return errnoText(errno);
    }
}

void UdpTalkbackConnection::cancel()
{
    m_cancelled = true;
    m_retry.stop();
    if (m_lookupId >= 0) {
        QHostInfo::abortHostLookup(m_lookupId);
        m_lookupId = -1;
    }
    closeSocket();
}

void UdpTalkbackConnection::closeSocket()
{
    if (m_socket >= 0) {
        ::close(m_socket);
        m_socket = -1;
    }
}
