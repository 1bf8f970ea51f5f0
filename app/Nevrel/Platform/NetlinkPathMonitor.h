#pragma once

#include "Platform/NetworkPathMonitor.h"
#include "Platform/OwnedThread.h"

#include <QDBusConnection>

// Reports the computer's network path: once when started and again after
// every change of links, addresses or routes that the kernel announces
// over rtnetlink, and of NetworkManager's properties. A connection
// NetworkManager takes for metered is reported as expensive; without
// NetworkManager nothing is. The socket is watched on a thread of its own,
// which the monitor ends and joins when it goes; reports arrive on the
// thread that owns the monitor. Duplicates are
// possible (the receiver compares signatures).
class NetlinkPathMonitor : public NetworkPathMonitor {
    Q_OBJECT

public:
    // `bus`: where NetworkManager is asked (the system bus).
    explicit NetlinkPathMonitor(QDBusConnection bus = QDBusConnection::systemBus(), QObject* parent = nullptr);

    // Opens the socket and sends the first report; later calls do nothing.
    // Without a netlink socket only the first report is sent (logged).
    void start() override;

private:
    QDBusConnection m_bus;
    bool m_started = false;
    // Last: it ends before the members above go.
    OwnedThread m_thread{QStringLiteral("NetlinkPathMonitor")};
};
