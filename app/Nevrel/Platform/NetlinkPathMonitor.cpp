#include "Platform/NetlinkPathMonitor.h"

#include "Platform/LinuxNetworkPath.h"
#include "Platform/NetworkManagerMetered.h"

#include <QLoggingCategory>
#include <QSocketNotifier>
#include <QStringList>
#include <QVariantMap>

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
    NetlinkWatcher(int fd, QDBusConnection bus)
        : m_fd(fd)
        , m_bus(std::move(bus))
    {
        if (m_fd >= 0) {
            m_notifier = new QSocketNotifier(fd, QSocketNotifier::Read, this);
            connect(m_notifier, &QSocketNotifier::activated, this, &NetlinkWatcher::drain);
        }
    }
    ~NetlinkWatcher() override
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }

    // Called on the watcher's own thread, so that NetworkManager's answers
    // arrive there.
    void watchNetworkManager()
    {
        m_bus.connect(QLatin1String(NetworkManagerMetered::service), QLatin1String(NetworkManagerMetered::path),
                      QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("PropertiesChanged"), this,
                      SLOT(networkManagerChanged(QString, QVariantMap, QStringList)));
    }

    void report() { emit pathChanged(current()); }

    NetworkPath current() const
    {
        NetworkPath path = LinuxNetworkPath::read();
        if (NetworkManagerMetered::read(m_bus).value_or(false))
            path.expensive = true;
        return path;
    }

public slots:
    void networkManagerChanged(const QString& interface, const QVariantMap& changed, const QStringList&)
    {
        if (interface == QLatin1String(NetworkManagerMetered::interface) && changed.contains(QStringLiteral("Metered")))
            report();
    }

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
    QDBusConnection m_bus;
    QSocketNotifier* m_notifier = nullptr;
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

NetlinkPathMonitor::NetlinkPathMonitor(QDBusConnection bus, QObject* parent)
    : NetworkPathMonitor(parent)
    , m_bus(std::move(bus))
{
}

void NetlinkPathMonitor::start()
{
    if (m_started)
        return;
    m_started = true;
    const int fd = openSocket();
    if (fd < 0) {
        qCWarning(lcPathMonitor).noquote()
            << "Netzwerkänderungen nicht beobachtbar:" << QString::fromLocal8Bit(std::strerror(errno));
        emit pathChanged(NetlinkWatcher(-1, m_bus).current());
        return;
    }
    auto* watcher = new NetlinkWatcher(fd, m_bus);
    m_thread.adopt(watcher);
    connect(watcher, &NetlinkWatcher::pathChanged, this, &NetlinkPathMonitor::pathChanged, Qt::QueuedConnection);
    m_thread.start();
    QMetaObject::invokeMethod(watcher, &NetlinkWatcher::watchNetworkManager, Qt::QueuedConnection);
    QMetaObject::invokeMethod(watcher, &NetlinkWatcher::report, Qt::QueuedConnection);
}

#include "NetlinkPathMonitor.moc"
