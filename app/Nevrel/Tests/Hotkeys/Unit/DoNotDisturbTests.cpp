/*
 * Tests how do-not-disturb sources report their state and how the focus service combines them. A
 * source answers on, off or, with an empty optional, that it cannot tell, and emits changed when
 * listeners should ask again. The service tests drive fake sources by hand, while the notification
 * server source talks to a fake server over a private bus and the GNOME source reads a schema
 * compiled for the test. Changes that travel over the bus arrive later, so those checks wait on
 * the event loop instead of reading at once.
 */
#include "HotkeyTestApplication.h"
#include "PrivateSessionBus.h"
#include "Support/LogCapture.h"
#include "Support/SettingsStoreHarness.h"

#include "Platform/GnomeNotificationsDndSource.h"
#include "Platform/NotificationServerDndSource.h"
#include "Services/Focus/FocusService.h"

#include "TestEventLoop.h"

#include <QDBusAbstractAdaptor>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>

#undef signals
#include <gio/gio.h>
// GIO's headers use "signals" as an ordinary identifier, which Qt's macro of that name would
// break. It is removed for the include and put back afterwards for Qt code.
#define signals Q_SIGNALS

#include <gtest/gtest.h>

// The notification server the tests stand up on their private bus: one
// "Inhibited" property and its change signal.
class FakeNotificationServer : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
    Q_PROPERTY(bool Inhibited READ inhibited)
public:
    explicit FakeNotificationServer(QObject* parent)
        : QDBusAbstractAdaptor(parent)
    {
    }
    bool inhibited() const { return m_inhibited; }

    // Sets the property and announces it on `bus` as the server would.
    void setInhibited(bool on, QDBusConnection bus)
    {
        // The property changes before the signal goes out, so a client that reads it back on the
        // signal gets the new value.
        m_inhibited = on;
        announce(on, bus);
    }
    // Static and apart from the property, so that a connection which does not own the service can
    // send the same signal.
    static void announce(bool on, QDBusConnection bus)
    {
        QDBusMessage signal = QDBusMessage::createSignal(NotificationServerDndSource::path,
                                                         QStringLiteral("org.freedesktop.DBus.Properties"),
                                                         QStringLiteral("PropertiesChanged"));
        // PropertiesChanged carries the interface, the changed values and the names of invalidated
        // properties; that last list is empty because the new value is sent along.
        signal << NotificationServerDndSource::interface << QVariantMap{{QStringLiteral("Inhibited"), on}}
               << QStringList();
        bus.send(signal);
    }

private:
    bool m_inhibited = false;
};

namespace {

class FakeDndSource : public DoNotDisturbSource {
public:
    std::optional<bool> value;
    std::optional<bool> isOn() const override { return value; }
    void set(std::optional<bool> on)
    {
        // Stored before the signal, since a listener may call isOn from within changed.
        value = on;
        emit changed();
    }
};

class FocusServiceTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ensureHotkeyTestApplication(); }

    StoreHarness harness;
    // Declared after the harness that makes it, so it is destroyed first.
    std::unique_ptr<SettingsStore> settings = harness.make();
};

TEST_F(FocusServiceTest, TheFirstSourceThatKnowsDecidesAndNoneMeansNeverSuppressedLoggedOnce)
{
    struct Case {
        std::optional<bool> first;
        std::optional<bool> second;
        FocusState expected;
    };
    // An empty optional passes the question on, while false is an answer: {false, true} gives
    // inactive although the second source says on.
    const Case cases[] = {
        {std::nullopt, true, FocusState::active},
        {false, true, FocusState::inactive},
        {true, std::nullopt, FocusState::active},
        {std::nullopt, false, FocusState::inactive},
    };
    for (const Case& c : cases) {
        FakeDndSource first;
        FakeDndSource second;
        first.value = c.first;
        second.value = c.second;
        FocusService focus(*settings, {&first, &second});
        EXPECT_EQ(focus.state(), c.expected);
    }

    // With no source that knows, the state falls back to inactive. It is asked for twice to show
    // that the log line is not repeated.
    LogCapture log;
    FakeDndSource silent;
    FocusService focus(*settings, {&silent});
    EXPECT_EQ(focus.state(), FocusState::inactive);
    EXPECT_EQ(focus.state(), FocusState::inactive);
    EXPECT_EQ(log.linesStartingWith(QStringLiteral("Focus: no do-not-disturb state")).size(), 1);
}

TEST_F(FocusServiceTest, PopupsAreHeldBackOnlyWithTheSettingOnAndReportedWhenThatChanges)
{
    FakeDndSource source;
    source.value = true;
    FocusService focus(*settings, {&source});
    QSignalSpy changes(&focus, &FocusService::suppressionChanged);
    EXPECT_FALSE(focus.isSuppressed());

    settings->setDisableDuringDND(true);
    EXPECT_TRUE(focus.isSuppressed());
    source.set(false);
    EXPECT_FALSE(focus.isSuppressed());
    // Both calls emit changed, but suppression was already off and stays off, so the count remains
    // two: on with the setting, off with the source.
    source.set(false);
    source.set(std::nullopt);
    ASSERT_EQ(changes.count(), 2);
    EXPECT_TRUE(changes.at(0).at(0).toBool());
    EXPECT_FALSE(changes.at(1).at(0).toBool());
}

TEST(NotificationServerDndSource, FollowsTheServersInhibitedPropertyOnAPrivateBus)
{
    ensureHotkeyTestApplication();
    PrivateSessionBus bus;
    ASSERT_FALSE(bus.address().isEmpty());
    QDBusConnection client = QDBusConnection::connectToBus(bus.address(), QStringLiteral("dnd-client"));
    QDBusConnection server = QDBusConnection::connectToBus(bus.address(), QStringLiteral("dnd-server"));
    QDBusConnection impostor = QDBusConnection::connectToBus(bus.address(), QStringLiteral("dnd-impostor"));
    ASSERT_TRUE(client.isConnected() && server.isConnected() && impostor.isConnected());

    {
        // The inner scope destroys the source before the bus connections are closed by name below.
        NotificationServerDndSource source(client);
        // No server yet: this source cannot tell.
        EXPECT_EQ(source.isOn(), std::nullopt);

        QObject serverObject;
        // Owned by serverObject through its parent, so it needs no delete.
        auto* adaptor = new FakeNotificationServer(&serverObject);
        // The object is exported before the name is claimed; a client that reacts to the name
        // appearing can then already read the property.
        ASSERT_TRUE(server.registerObject(NotificationServerDndSource::path, &serverObject));
        ASSERT_TRUE(server.registerService(NotificationServerDndSource::service));
        // An empty optional does not equal false, so this waits until the source has really
        // learned the value.
        ASSERT_TRUE(TestEventLoop::waitUntil([&] { return source.isOn() == false; }));

        adaptor->setInhibited(true, server);
        ASSERT_TRUE(TestEventLoop::waitUntil([&] { return source.isOn() == true; }));

        // Another program on the bus cannot switch the state by sending the
        // signal. Its signal is routed before the server's next two (the
        // round trip), so had it counted the values would go false, true, false.
        QList<std::optional<bool>> seen;
        QObject::connect(&source, &DoNotDisturbSource::changed, &source, [&] { seen.append(source.isOn()); });
        FakeNotificationServer::announce(false, impostor);
        impostor.call(QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"),
                                                     QStringLiteral("/org/freedesktop/DBus"),
                                                     QStringLiteral("org.freedesktop.DBus"), QStringLiteral("GetId")));
        adaptor->setInhibited(true, server);
        adaptor->setInhibited(false, server);
        ASSERT_TRUE(TestEventLoop::waitUntil([&] { return source.isOn() == false; }));
        // The server's repeated true brought no changed signal, because the source already held
        // true; just the final false was recorded.
        EXPECT_EQ(seen, (QList<std::optional<bool>>{false}));

        // The server leaves: unknown again.
        server.unregisterService(NotificationServerDndSource::service);
        ASSERT_TRUE(TestEventLoop::waitUntil([&] { return source.isOn() == std::nullopt; }));
        server.unregisterObject(NotificationServerDndSource::path);
    }
    // Named connections stay registered in the process until they are disconnected by name.
    QDBusConnection::disconnectFromBus(QStringLiteral("dnd-client"));
    QDBusConnection::disconnectFromBus(QStringLiteral("dnd-server"));
    QDBusConnection::disconnectFromBus(QStringLiteral("dnd-impostor"));
}

TEST(GnomeNotificationsDndSource, DoNotDisturbIsOnWhileBannersAreOff)
{
    // The schema compiled into a folder of the test's own, and settings in memory.
    QTemporaryDir schemas;
    QFile xml(schemas.filePath(QStringLiteral("org.gnome.desktop.notifications.gschema.xml")));
    ASSERT_TRUE(xml.open(QIODevice::WriteOnly));
    xml.write(R"(<schemalist><schema id="org.gnome.desktop.notifications" path="/org/gnome/desktop/notifications/">
<key name="show-banners" type="b"><default>true</default></key></schema></schemalist>)");
    xml.close();
    // GSettings reads compiled schemas, not the XML, so the file must be closed and compiled
    // first. The tool has to be found on the PATH.
    ASSERT_EQ(QProcess::execute(QStringLiteral("glib-compile-schemas"), {schemas.path()}), 0);
    // GLib looks at both variables when it first sets up its default schema source and backend, so
    // they must be set before anything uses GSettings.
    qputenv("GSETTINGS_SCHEMA_DIR", schemas.path().toUtf8());
    qputenv("GSETTINGS_BACKEND", "memory");
    ensureHotkeyTestApplication();

    GnomeNotificationsDndSource source;
    QSignalSpy changed(&source, &DoNotDisturbSource::changed);
    EXPECT_EQ(source.isOn(), false);

    // A second handle on the same in-memory settings plays the part of the desktop changing the
    // key. The source's answer is the key inverted: banners off means do-not-disturb on.
    GSettings* settings = g_settings_new("org.gnome.desktop.notifications");
    g_settings_set_boolean(settings, "show-banners", FALSE);
    EXPECT_EQ(source.isOn(), true);
    EXPECT_TRUE(TestEventLoop::waitUntil([&] { return changed.count() >= 1; }));
    g_object_unref(settings);
}

} // namespace

#include "DoNotDisturbTests.moc"
