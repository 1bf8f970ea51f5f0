#include "Platform/LinuxNetworkPath.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <map>

namespace {

QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Interface -> lowest metric of its default routes.
void addDefaultRoutes(std::map<QString, quint64>& routes, const QString& procRoot)
{
    // Iface Destination Gateway Flags RefCnt Use Metric Mask ...
    const QList<QByteArray> v4 = readFile(procRoot + QStringLiteral("/net/route")).split('\n');
    for (qsizetype i = 1; i < v4.size(); ++i) {
        const QList<QByteArray> f = v4[i].simplified().split(' ');
        if (f.size() < 8 || f[1] != "00000000" || f[7] != "00000000") {
            continue;
        }
        bool ok = false;
        const uint flags = f[3].toUInt(&ok, 16);
        if (!ok || !(flags & 0x1)) {
            continue;
        }
        const quint64 metric = f[6].toULongLong();
        const QString name = QString::fromUtf8(f[0]);
        routes[name] = routes.count(name) ? std::min(routes[name], metric) : metric;
    }
    // Destination PrefixLen Source SourcePrefixLen NextHop Metric RefCnt Use Flags Iface
    const QList<QByteArray> v6 = readFile(procRoot + QStringLiteral("/net/ipv6_route")).split('\n');
    for (const QByteArray& line : v6) {
        const QList<QByteArray> f = line.simplified().split(' ');
        if (f.size() < 10 || f[0] != QByteArray(32, '0') || f[1] != "00" || f[9] == "lo") {
            continue;
        }
        bool ok = false;
        const uint flags = f[8].toUInt(&ok, 16);
        // Up, and not a rejecting route.
        if (!ok || !(flags & 0x1) || (flags & 0x200)) {
            continue;
        }
        const quint64 metric = f[5].toULongLong(nullptr, 16);
        const QString name = QString::fromUtf8(f[9]);
        routes[name] = routes.count(name) ? std::min(routes[name], metric) : metric;
    }
}

} // namespace

NetworkPath LinuxNetworkPath::read(const QString& procRoot, const QString& sysRoot)
{
    std::map<QString, quint64> routes;
    addDefaultRoutes(routes, procRoot);
    QList<std::pair<quint64, QString>> ordered;
    for (const auto& [name, metric] : routes) {
        ordered.append({metric, name});
    }
    std::stable_sort(ordered.begin(), ordered.end());

    NetworkPath path;
    for (const auto& entry : std::as_const(ordered)) {
        path.interfaces.append(entry.second);
    }
    path.satisfied = !path.interfaces.isEmpty();
    if (path.satisfied) {
        const QString device = sysRoot + QStringLiteral("/class/net/") + path.interfaces.first();
        const QList<QByteArray> uevent = readFile(device + QStringLiteral("/uevent")).split('\n');
        path.usesCellular = uevent.contains("DEVTYPE=wwan");
        path.usesWifi = !path.usesCellular &&
                        (QFileInfo::exists(device + QStringLiteral("/wireless")) ||
                         QFileInfo::exists(device + QStringLiteral("/phy80211")) || uevent.contains("DEVTYPE=wlan"));
        path.usesEthernet = !path.usesCellular && !path.usesWifi;
    }
    return path;
}
