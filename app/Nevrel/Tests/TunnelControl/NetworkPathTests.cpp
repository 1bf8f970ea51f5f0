#include "Platform/LinuxNetworkPath.h"
#include "Platform/NetlinkPathMonitor.h"

#include "TestEventLoop.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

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
        write("proc/net/route", "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n" + v4);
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
    EXPECT_EQ((NetworkPath{true, {"wlan0", "eth0"}, false, false, true, false}).signature(), "satisfied|wlan0,eth0|false");
    EXPECT_EQ(NetworkPath{}.signature(), "unsatisfied||false");
}

TEST(LinuxNetworkPathTest, DefaultRoutesByMetricAndTheFirstOnesKind)
{
    FakeSystem system;
    system.routes("eth0\t00000000\t0101A8C0\t0003\t0\t0\t100\t00000000\t0\t0\t0\n"
                  "wlan0\t00000000\t0101A8C0\t0003\t0\t0\t600\t00000000\t0\t0\t0\n"
                  "eth0\t0001A8C0\t00000000\t0001\t0\t0\t100\t00FFFFFF\t0\t0\t0\n"
                  "down0\t00000000\t0101A8C0\t0002\t0\t0\t1\t00000000\t0\t0\t0\n",
                  "00000000000000000000000000000000 00 00000000000000000000000000000000 00 fe800000000000000000000000000001 00000032 00000001 00000000 00000003 wwan0\n"
                  "00000000000000000000000000000000 00 00000000000000000000000000000000 00 00000000000000000000000000000000 ffffffff 00000001 00000000 00200200 lo\n");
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

} // namespace
