#pragma once

#include "DurududOzo/ConsoleProbe.h"
#include "DurududOzo/DiscoveredConsole.h"
#include "DurududOzo/DiscoveryPacket.h"

#include <QByteArrayView>
#include <QList>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>

// Where a scan sends its request and probes its candidates. The defaults
// are the real network's; tests point everything at loopback.
struct DiscoveryOptions {
    QString broadcastAddress = QStringLiteral("255.255.255.255");
    quint16 discoveryPort = DiscoveryPacket::port;
    ProbeOptions probe;
    // The default IPv4 router, added as a further candidate.
    std::function<std::optional<QString>()> gateway;
};

// Finds camera consoles on the local network: a UDP broadcast collects the
// devices that answer the discovery request, the default router joins them,
// and every candidate is probed over HTTPS; only consoles come back, sorted
// by address text.
class ConsoleDiscovery : public QObject {
    Q_OBJECT
public:
    explicit ConsoleDiscovery(QObject* parent = nullptr);
    explicit ConsoleDiscovery(DiscoveryOptions options, QObject* parent = nullptr);

    // Runs one scan; `done` gets the consoles found, later, on this object's
    // thread, and is dropped when this object is destroyed first. The
    // broadcast phase runs on a worker thread for `durationSeconds`.
    void scan(double durationSeconds, std::function<void(QList<DiscoveredConsole>)> done);

    // The default IPv4 router from /proc/net/route, or none.
    static std::optional<QString> defaultGateway();
    // The gateway of the up default route with the lowest metric in the
    // text of /proc/net/route.
    static std::optional<QString> gatewayFromRouteTable(QByteArrayView table);

    // The broadcast phase alone, blocking for the whole duration: sends the
    // request at once and again whenever more than a second has passed, and
    // keeps the last valid reply of every sender.
    static QList<DiscoveredConsole> broadcast(double durationSeconds, const QString& address, quint16 port);

    // Stable sort by the address text (so 192.168.1.10 precedes 192.168.1.2).
    static QList<DiscoveredConsole> sortedByAddress(QList<DiscoveredConsole> consoles);

private:
    void probeAll(const QList<DiscoveredConsole>& answered, std::function<void(QList<DiscoveredConsole>)> done);

    DiscoveryOptions m_options;
};
