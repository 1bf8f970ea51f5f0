#pragma once

#include "DurududOzo/ConsoleProbe.h"
#include "DurududOzo/DiscoveredConsole.h"
#include "DurududOzo/DiscoveryPacket.h"

#include <QByteArrayView>
#include <QList>
#include <QObject>
#include <QString>

#include <functional>
#include <map>
#include <optional>
#include <stop_token>
#include <thread>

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
    // Stops the broadcasts still running and joins their threads.
    ~ConsoleDiscovery() override;
    ConsoleDiscovery(const ConsoleDiscovery&) = delete;
    ConsoleDiscovery& operator=(const ConsoleDiscovery&) = delete;

    // Runs one scan; `done` gets the consoles found, later, on this object's
    // thread, and is dropped when this object is destroyed first. The
    // broadcast phase runs on a thread of this object for `durationSeconds`.
    void scan(double durationSeconds, std::function<void(QList<DiscoveredConsole>)> done);

    // The default IPv4 router from /proc/net/route, or none.
    static std::optional<QString> defaultGateway();
    // The gateway of the up default route with the lowest metric in the
    // text of /proc/net/route.
    static std::optional<QString> gatewayFromRouteTable(QByteArrayView table);

    // The broadcast phase alone, blocking for the whole duration (or until
    // `stop` is requested, within a receive time-out): sends the request at
    // once and again whenever more than a second has passed, and keeps the
    // last valid reply of every sender.
    static QList<DiscoveredConsole> broadcast(double durationSeconds, const QString& address, quint16 port,
                                              std::stop_token stop = {});

    // Stable sort by the address text (so 192.168.1.10 precedes 192.168.1.2).
    static QList<DiscoveredConsole> sortedByAddress(QList<DiscoveredConsole> consoles);

private:
    void broadcastEnded(quint64 scan, const QList<DiscoveredConsole>& answered);
    void probeAll(const QList<DiscoveredConsole>& answered, std::function<void(QList<DiscoveredConsole>)> done);

    // A scan in its broadcast phase: its caller's answer (kept on this
    // object's thread) and the thread that broadcasts.
    struct Broadcast {
        std::function<void(QList<DiscoveredConsole>)> done;
        std::jthread thread;
    };

    DiscoveryOptions m_options;
    // Every scan still broadcasting, by scan number; this object's thread
    // only. A scan joins its thread when it moves on to the probes; the
    // destructor stops and joins the rest.
    std::map<quint64, Broadcast> m_broadcasts;
    quint64 m_nextScan = 0;
};
