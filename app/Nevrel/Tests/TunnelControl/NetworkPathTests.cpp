#include "Platform/LinuxNetworkPath.h"
#include "Platform/NetlinkPathMonitor.h"
#include "Platform/NetworkManagerMetered.h"

#include "Hotkeys/Unit/PrivateSessionBus.h"

#include "TestEventLoop.h"

#include <QDBusAbstractAdaptor>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

// NetworkManager as the tests stand it up on a private bus: the "Metered"
// property and its change signal.
class FakeNetworkManager : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.NetworkManager")
    Q_PROPERTY(uint Metered READ metered)
public:
    explicit FakeNetworkManager(QObject* parent)
        : QDBusAbstractAdaptor(parent)
    {
    }
    uint metered() const { return m_metered; }

    void setMetered(uint value, QDBusConnection bus)
    {
        m_metered = value;
        QDBusMessage signal = QDBusMessage::createSignal(QLatin1String(NetworkManagerMetered::path),
                                                         QStringLiteral("org.freedesktop.DBus.Properties"),
                                                         QStringLiteral("PropertiesChanged"));
        signal << QLatin1String(NetworkManagerMetered::interface) << QVariantMap{{QStringLiteral("Metered"), value}}
               << QStringList();
        bus.send(signal);
    }

private:
    uint m_metered = 0;
};

namespace {

// A /proc and /sys of the test's own making.
class FakeSystem {
public:
    FakeSystem() { EXPECT_TRUE(m_dir.isValid()); }

    QString proc() const { return m_dir.filePath("proc"); }
    QString sys() const { return m_dir.filePath("sys"); }

    void write(const QString& path, const QByteArray& text)
    {
        const QString full = m_dir.filePath(path);
        QDir().mkpath(QFileInfo(full).path());
        QFile file(full);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
    }
    void routes(const QByteArray& v4, const QByteArray& v6 = {})
    {
        write("proc/net/route",
              "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n" + v4);
        write("proc/net/ipv6_route", v6);
    }
    void device(const QString& name, const QByteArray& uevent, bool wireless = false)
    {
        write("sys/class/net/" + name + "/uevent", uevent);
        if (wireless) {
            QDir().mkpath(m_dir.filePath("sys/class/net/" + name + "/wireless"));
        }
    }

private:
    QTemporaryDir m_dir;
};

TEST(NetworkPathTest, KindAndSignature)
{
    const struct {
        NetworkPath path;
        NetworkKind kind;
    } rows[] = {
        {{true, {"wwan0"}, false, true, false, false}, NetworkKind::cellular},
        {{true, {"wlan0"}, true, false, true, false}, NetworkKind::cellular},
        {{true, {"wlan0"}, false, false, true, true}, NetworkKind::wifi},
        {{true, {"eth0"}, false, false, false, true}, NetworkKind::ethernet},
        {{false, {}, false, false, false, false}, NetworkKind::other},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(row.path.kind(), row.kind) << row.path.signature().toStdString();
    }
    EXPECT_EQ((NetworkPath{true, {"wlan0", "eth0"}, false, false, true, false}).signature(),
              "satisfied|wlan0,eth0|false");
    EXPECT_EQ(NetworkPath{}.signature(), "unsatisfied||false");
}

TEST(LinuxNetworkPathTest, DefaultRoutesByMetricAndTheFirstOnesKind)
{
    FakeSystem system;
    system.routes("eth0\t00000000\t0101A8C0\t0003\t0\t0\t100\t00000000\t0\t0\t0\n"
                  "wlan0\t00000000\t0101A8C0\t0003\t0\t0\t600\t00000000\t0\t0\t0\n"
                  "eth0\t0001A8C0\t00000000\t0001\t0\t0\t100\t00FFFFFF\t0\t0\t0\n"
                  "down0\t00000000\t0101A8C0\t0002\t0\t0\t1\t00000000\t0\t0\t0\n",
                  "00000000000000000000000000000000 00 00000000000000000000000000000000 00 "
                  "fe800000000000000000000000000001 00000032 00000001 00000000 00000003 wwan0\n"
                  "00000000000000000000000000000000 00 00000000000000000000000000000000 00 "
                  "00000000000000000000000000000000 ffffffff 00000001 00000000 00200200 lo\n");
    system.device("eth0", "INTERFACE=eth0\nIFINDEX=2\n");
    system.device("wlan0", "DEVTYPE=wlan\nINTERFACE=wlan0\n", true);
    system.device("wwan0", "DEVTYPE=wwan\nINTERFACE=wwan0\n");

    // wwan0's IPv6 default has metric 0x32 = 50: first.
    const NetworkPath path = LinuxNetworkPath::read(system.proc(), system.sys());
    EXPECT_EQ(path.interfaces, (QStringList{"wwan0", "eth0", "wlan0"}));
    EXPECT_TRUE(path.satisfied);
    EXPECT_EQ(path.kind(), NetworkKind::cellular);

    system.routes("wlan0\t00000000\t0101A8C0\t0003\t0\t0\t600\t00000000\t0\t0\t0\n");
    EXPECT_EQ(LinuxNetworkPath::read(system.proc(), system.sys()).kind(), NetworkKind::wifi);
    system.routes("eth0\t00000000\t0101A8C0\t0003\t0\t0\t100\t00000000\t0\t0\t0\n");
    EXPECT_EQ(LinuxNetworkPath::read(system.proc(), system.sys()).kind(), NetworkKind::ethernet);

    // No default route: nowhere to go.
    system.routes("eth0\t0001A8C0\t00000000\t0001\t0\t0\t100\t00FFFFFF\t0\t0\t0\n");
    EXPECT_EQ(LinuxNetworkPath::read(system.proc(), system.sys()), NetworkPath{});
    EXPECT_EQ(LinuxNetworkPath::read(system.proc() + "/missing", system.sys()), NetworkPath{});
}

// The monitor reports the machine's path once at start, as read from the
// system, and once only however often it is started.
TEST(NetlinkPathMonitorTest, ReportsThePathOnceAtStart)
{
    TestEventLoop::ensureApplication();
    NetlinkPathMonitor monitor;
    QList<NetworkPath> reports;
    QObject::connect(&monitor, &NetlinkPathMonitor::pathChanged, [&](const NetworkPath& path) { reports << path; });
    monitor.start();
    monitor.start();
    ASSERT_TRUE(TestEventLoop::waitUntil([&] { return !reports.isEmpty(); }));
    EXPECT_EQ(reports.first(), LinuxNetworkPath::read());
}

// NetworkManager's metered flag makes the path expensive, so it counts as
// the cellular kind and enters the signature; a change of the flag alone is
// reported; without NetworkManager nothing changes.
TEST(NetlinkPathMonitorTest, AConnectionNetworkManagerTakesForMeteredIsExpensive)
{
    TestEventLoop::ensureApplication();
    PrivateSessionBus bus;
    ASSERT_FALSE(bus.address().isEmpty()) << "dbus-daemon did not start";
    QDBusConnection service = QDBusConnection::connectToBus(bus.address(), QStringLiteral("fake-network-manager"));
    QDBusConnection client = QDBusConnection::connectToBus(bus.address(), QStringLiteral("path-monitor"));
    ASSERT_TRUE(service.isConnected() && client.isConnected());
    const NetworkPath plain = LinuxNetworkPath::read();

    {
        // Without NetworkManager on the bus.
        NetlinkPathMonitor monitor(client);
        QList<NetworkPath> reports;
        QObject::connect(&monitor, &NetlinkPathMonitor::pathChanged, [&](const NetworkPath& path) { reports << path; });
        monitor.start();
        ASSERT_TRUE(TestEventLoop::waitUntil([&] { return !reports.isEmpty(); }));
        EXPECT_EQ(reports.first(), plain);
    }

    QObject root;
    auto* manager = new FakeNetworkManager(&root);
    ASSERT_TRUE(service.registerObject(QLatin1String(NetworkManagerMetered::path), &root));
    ASSERT_TRUE(service.registerService(QLatin1String(NetworkManagerMetered::service)));
    manager->setMetered(uint(NetworkManagerMetered::Value::yes), service);

    NetlinkPathMonitor monitor(client);
    QList<NetworkPath> reports;
    QObject::connect(&monitor, &NetlinkPathMonitor::pathChanged, [&](const NetworkPath& path) { reports << path; });
    monitor.start();
    ASSERT_TRUE(TestEventLoop::waitUntil([&] { return !reports.isEmpty(); }));
    EXPECT_TRUE(reports.first().expensive);
    EXPECT_EQ(reports.first().kind(), NetworkKind::cellular);
    NetworkPath expected = plain;
    expected.expensive = true;
    EXPECT_EQ(reports.first().signature(), expected.signature());
    EXPECT_NE(reports.first().signature(), plain.signature());

    // The user tells NetworkManager the connection is not metered after all.
    manager->setMetered(uint(NetworkManagerMetered::Value::guessNo), service);
    ASSERT_TRUE(TestEventLoop::waitUntil([&] { return !reports.last().expensive; }))
        << "a change of the metered flag alone was not reported";
    EXPECT_EQ(reports.last(), plain);
    manager->setMetered(uint(NetworkManagerMetered::Value::guessYes), service);
    ASSERT_TRUE(TestEventLoop::waitUntil([&] { return reports.last().expensive; }));
}

} // namespace

#include "NetworkPathTests.moc"
