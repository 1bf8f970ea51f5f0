#include "DurududOzo/ConsoleDiscovery.h"

#include <QFile>
#include <QHash>
#include <QMetaObject>
#include <QSet>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <limits>
#include <memory>

ConsoleDiscovery::ConsoleDiscovery(QObject* parent)
    : ConsoleDiscovery(DiscoveryOptions{}, parent)
{
}

ConsoleDiscovery::ConsoleDiscovery(DiscoveryOptions options, QObject* parent)
    : QObject(parent)
    , m_options(std::move(options))
{
    if (!m_options.gateway) {
        m_options.gateway = &ConsoleDiscovery::defaultGateway;
    }
}

ConsoleDiscovery::~ConsoleDiscovery()
{
    for (auto& [scan, running] : m_broadcasts) {
        running.thread.request_stop();
    }
    // Joined here, while this object still exists: a scan's answer posted
    // meanwhile is dropped with this object's queued calls.
    m_broadcasts.clear();
}

void ConsoleDiscovery::scan(double durationSeconds, std::function<void(QList<DiscoveredConsole>)> done)
{
    const quint64 scan = m_nextScan++;
    const QString address = m_options.broadcastAddress;
    const quint16 port = m_options.discoveryPort;
    Broadcast& running = m_broadcasts[scan];
    running.done = std::move(done);
    running.thread = std::jthread([this, scan, durationSeconds, address, port](std::stop_token stop) {
        QList<DiscoveredConsole> answered = broadcast(durationSeconds, address, port, stop);
        if (stop.stop_requested()) {
            return;
        }
        QMetaObject::invokeMethod(
            this, [this, scan, answered = std::move(answered)] { broadcastEnded(scan, answered); },
            Qt::QueuedConnection);
    });
}

void ConsoleDiscovery::broadcastEnded(quint64 scan, const QList<DiscoveredConsole>& answered)
{
    const auto found = m_broadcasts.find(scan);
    if (found == m_broadcasts.end()) {
        return;
    }
    std::function<void(QList<DiscoveredConsole>)> done = std::move(found->second.done);
    // The thread ends right after posting the answers.
    m_broadcasts.erase(found);
    probeAll(answered, std::move(done));
}

void ConsoleDiscovery::probeAll(const QList<DiscoveredConsole>& answered,
                                std::function<void(QList<DiscoveredConsole>)> done)
{
    QList<DiscoveredConsole> candidates = answered;
    QSet<QString> addresses;
    for (const DiscoveredConsole& console : answered) {
        addresses.insert(console.ip);
    }
    if (const std::optional<QString> router = m_options.gateway(); router && !addresses.contains(*router)) {
        candidates.append(DiscoveredConsole{*router, {}, {}, {}});
    }
    if (candidates.isEmpty()) {
        done({});
        return;
    }

    struct Collected {
        qsizetype remaining = 0;
        QList<DiscoveredConsole> consoles;
    };
    auto collected = std::make_shared<Collected>();
    collected->remaining = candidates.size();
    for (const DiscoveredConsole& candidate : candidates) {
        ConsoleProbe::probe(
            candidate, this,
            [collected, done](std::optional<DiscoveredConsole> console) {
                if (console) {
                    collected->consoles.append(*console);
                }
                if (--collected->remaining == 0) {
                    done(sortedByAddress(collected->consoles));
                }
            },
            m_options.probe);
    }
}

QList<DiscoveredConsole> ConsoleDiscovery::sortedByAddress(QList<DiscoveredConsole> consoles)
{
    std::stable_sort(consoles.begin(), consoles.end(),
                     [](const DiscoveredConsole& a, const DiscoveredConsole& b) { return a.ip < b.ip; });
    return consoles;
}

std::optional<QString> ConsoleDiscovery::defaultGateway()
{
    QFile file(QStringLiteral("/proc/net/route"));
    if (!file.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    return gatewayFromRouteTable(file.readAll());
}

std::optional<QString> ConsoleDiscovery::gatewayFromRouteTable(QByteArrayView table)
{
    // Columns: Iface Destination Gateway Flags RefCnt Use Metric Mask ...
    // Addresses are the kernel's in-memory network-order words printed as
    // native-endian hex.
    constexpr unsigned routeUp = 0x1;
    constexpr unsigned routeGateway = 0x2;
    std::optional<QString> best;
    qint64 bestMetric = std::numeric_limits<qint64>::max();
    const QList<QByteArray> lines = table.toByteArray().split('\n');
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QList<QByteArray> fields = lines[i].simplified().split(' ');
        if (fields.size() < 8)
            continue;
        bool ok = false;
        const quint32 destination = fields[1].toUInt(&ok, 16);
        if (!ok || destination != 0)
            continue;
        const quint32 mask = fields[7].toUInt(&ok, 16);
        if (!ok || mask != 0)
            continue;
        const quint32 gateway = fields[2].toUInt(&ok, 16);
        if (!ok || gateway == 0)
            continue;
        const unsigned flags = fields[3].toUInt(&ok, 16);
        if (!ok || (flags & routeUp) == 0 || (flags & routeGateway) == 0)
            continue;
        const qint64 metric = fields[6].toLongLong(&ok);
        if (!ok || metric >= bestMetric)
            continue;
        unsigned char bytes[4];
        std::memcpy(bytes, &gateway, sizeof bytes);
        best = QStringLiteral("%1.%2.%3.%4").arg(bytes[0]).arg(bytes[1]).arg(bytes[2]).arg(bytes[3]);
        bestMetric = metric;
    }
    return best;
}

QList<DiscoveredConsole> ConsoleDiscovery::broadcast(double durationSeconds, const QString& address, quint16 port,
                                                     std::stop_token stop)
{
    sockaddr_in target{};
    target.sin_family = AF_INET;
    target.sin_port = htons(port);
    if (inet_pton(AF_INET, address.toLatin1().constData(), &target.sin_addr) != 1) {
        return {};
    }
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP);
    if (fd < 0) {
        return {};
    }
    const int enable = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &enable, sizeof enable);
    const timeval receiveTimeout{0, 300000};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &receiveTimeout, sizeof receiveTimeout);

    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                             std::chrono::duration<double>(std::max(durationSeconds, 0.0)));
    std::optional<Clock::time_point> lastSend;
    const QByteArray request = DiscoveryPacket::request();
    QHash<QString, DiscoveredConsole> replies;
    char buffer[DiscoveryPacket::maxDatagramSize];

    while (Clock::now() < deadline && !stop.stop_requested()) {
        if (!lastSend || Clock::now() - *lastSend > std::chrono::seconds(1)) {
            ::sendto(fd, request.constData(), static_cast<size_t>(request.size()), 0,
                     reinterpret_cast<const sockaddr*>(&target), sizeof target);
            lastSend = Clock::now();
        }
        sockaddr_in sender{};
        socklen_t senderLength = sizeof sender;
        const ssize_t received =
            ::recvfrom(fd, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&sender), &senderLength);
        if (received <= 0 || sender.sin_family != AF_INET) {
            continue;
        }
        char text[INET_ADDRSTRLEN] = {};
        if (!inet_ntop(AF_INET, &sender.sin_addr, text, sizeof text)) {
            continue;
        }
        const QString sourceIP = QString::fromLatin1(text);
        if (auto console = DiscoveryPacket::parse(QByteArrayView(buffer, received), sourceIP)) {
            replies.insert(sourceIP, *console);
        }
    }
    ::close(fd);
    return sortedByAddress(replies.values());
}
