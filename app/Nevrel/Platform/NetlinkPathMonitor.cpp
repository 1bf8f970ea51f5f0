#include "Platform/NetlinkPathMonitor.h"

#include "Platform/LinuxNetworkPath.h"

#include <QLoggingCategory>
#include <QSocketNotifier>

#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

Q_LOGGING_CATEGORY(lcPathMonitor, "nevrel.network")

// Lives on the monitor's thread: drains the socket and reads the path anew
// after every batch of kernel messages.
class NetlinkWatcher : public QObject {
    Q_OBJECT

public:
    explicit NetlinkWatcher(int fd) : m_fd(fd), m_notifier(fd, QSocketNotifier::Read, this)
    {
        connect(&m_notifier, &QSocketNotifier::activated, this, &NetlinkWatcher::drain);
    }
    ~NetlinkWatcher() override { ::close(m_fd); }

    void report() { emit pathChanged(LinuxNetworkPath::read()); }

signals:
    void pathChanged(const NetworkPath& path);

private:
    void drain()
    {
        char buffer[8192];
        for (;;) {
            const ssize_t received = ::recv(m_fd, buffer, sizeof buffer, MSG_DONTWAIT);
            if (received > 0)
                continue;
            if (received < 0 && errno == EINTR)
                continue;
            // EAGAIN: drained. ENOBUFS: messages were lost, and reading the
            // path anew covers them.
            break;
        }
        report();
    }

    int m_fd;
    QSocketNotifier m_notifier;
};

int openSocket()
{
    const int fd = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC | SOCK_NONBLOCK, NETLINK_ROUTE);
    if (fd < 0)
        return -1;
    sockaddr_nl address{};
    address.nl_family = AF_NETLINK;
    address.nl_groups = RTMGRP_LINK | RTMGRP_IPV4_IFADDR | RTMGRP_IPV6_IFADDR | RTMGRP_IPV4_ROUTE | RTMGRP_IPV6_ROUTE;
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

} // namespace

NetlinkPathMonitor::NetlinkPathMonitor(QObject* parent) : QObject(parent)
{
    m_thread.setObjectName(QStringLiteral("NetlinkPathMonitor"));
}

NetlinkPathMonitor::~NetlinkPathMonitor()
{
    m_thread.quit();
    m_thread.wait();
}

void NetlinkPathMonitor::start()
{
    if (m_started)
        return;
    m_started = true;
    const int fd = openSocket();
    if (fd < 0) {
        qCWarning(lcPathMonitor).noquote() << "Netzwerkänderungen nicht beobachtbar:" << QString::fromLocal8Bit(std::strerror(errno));
        emit pathChanged(LinuxNetworkPath::read());
        return;
    }
    auto* watcher = new NetlinkWatcher(fd);
    watcher->moveToThread(&m_thread);
    connect(&m_thread, &QThread::finished, watcher, &QObject::deleteLater);
    connect(watcher, &NetlinkWatcher::pathChanged, this, &NetlinkPathMonitor::pathChanged, Qt::QueuedConnection);
    m_thread.start();
    QMetaObject::invokeMethod(watcher, &NetlinkWatcher::report, Qt::QueuedConnection);
}

#include "NetlinkPathMonitor.moc"
