// The application's connection router and tunnel controller with the real
// tunnel library, against wireguard-go in a network namespace as the home
// side, with a console (HTTPS and its event WebSocket) behind it.
#include "SavedTunnel.h"
#include "Support/FakeSecretBackend.h"
#include "Support/FakeSecretStore.h"
#include "Support/LogCapture.h"
#include "Support/TestKeychain.h"
#include "interop/PeerNetwork.h"

#include "Models/NetworkPath.h"
#include "Platform/MemoryUserDefaults.h"
#include "Platform/QtTimers.h"
#include "Services/Secrets/KeychainStore.h"
#include "Services/Tunnel/Common/TunnelBridgeQueue.h"
#include "Services/Tunnel/Common/TunnelParseResult.h"
#include "Services/Tunnel/Controller/TunnelController.h"
#include "Services/Tunnel/Controller/WgTunnelLibrary.h"
#include "Services/Tunnel/Router/ConnectionRouter.h"
#include "Services/Tunnel/Store/TunnelStore.h"

#include "DurududOzo/ProtectClient.h"
#include "DurududOzo/ProtectEventSocket.h"

#include "ConsoleTestServer.h"
#include "RtspTestSource.h"
#include "TestEventLoop.h"

#include <QHostAddress>
#include <QNetworkDatagram>
#include <QTcpSocket>
#include <QUdpSocket>

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

const QByteArray api = "/proxy/protect/integration";
const QString apiKey = QStringLiteral("geheimer-schluessel");

template <typename T>
std::optional<ProtectResult<T>> await(const std::function<void(ProtectClient::Callback<T>)>& call)
{
    std::optional<ProtectResult<T>> result;
    call([&result](ProtectResult<T> answer) { result = std::move(answer); });
    TestEventLoop::waitUntil([&result] { return result.has_value(); }, 20000);
    return result;
}

TEST(RouterInterop, AwayTheConsoleIsReachedThroughTheTunnelAndAtHomeDirectly)
{
    TestEventLoop::ensureApplication();
    TestKeychain::restart(std::make_shared<FakeSecretBackend>());
    wg::test::PeerNetwork net;
    // Everything below (the bridge's worker, the library's sockets, the
    // clients) lives in the local namespace this moves the test into.
    ASSERT_TRUE(net.start());

    // The console listens behind the peer, on its tunnel address.
    ConsoleTestServer console;
    bool listening = false;
    ASSERT_TRUE(net.runInPeer([&] { listening = console.listen(QHostAddress(QStringLiteral("10.99.0.1"))); }));
    ASSERT_TRUE(listening);
    console.route("GET", api + "/v1/meta/info", TestResponse::json(R"({"applicationVersion":"5.1.2"})"));
    console.acceptWebSockets(api + "/v1/subscribe/events");
    const QString host = QStringLiteral("10.99.0.1:%1").arg(console.port());

    WgTunnelLibrary library;
    TunnelBridgeQueue bridge;
    QtTimers timers;
    MemoryUserDefaults defaults;
    FakeSecretStore secrets{FakeSecretStore::Keeping::inTestKeychain};
    TunnelStore store(defaults, secrets, timers);
    const QString config = QString::fromStdString(net.clientConfig());
    const TunnelParseResult parsed = TunnelParseResult::decode(library.parse(config));
    ASSERT_TRUE(parsed.isValid()) << parsed.message().toStdString();
    ASSERT_TRUE(saveTunnel(store, config, QStringLiteral("home.conf"), parsed.summary()));
    ASSERT_EQ(store.record().mode, TunnelMode::automatic);

    TunnelController controller(library, bridge, store, timers);
    ConnectionRouter router(
        ConnectionRouter::Environment{[&host] { return host; },
                                      [&console] { return std::optional<QString>(console.fingerprint()); },
                                      [] { return true; },
                                      [&store] { return store.record(); },
                                      controller,
                                      timers,
                                      ConnectionRouter::consoleProbe(),
                                      [] {},
                                      {},
                                      {}});
    int routeChanges = 0;
    QObject::connect(&router, &ConnectionRouter::routeDidChange, [&routeChanges] { ++routeChanges; });
    LogCapture logs;

    // Away: the console does not answer directly, so after the confirming
    // second look the route goes through the tunnel.
    router.start();
    ASSERT_TRUE(TestEventLoop::waitUntil([&] { return router.route() == ProtectRoute::tunnel; }, 30000))
        << logs.lines().join('\n').toStdString();
    EXPECT_TRUE(logs.contains(QStringLiteral("Route: tunnel erst nach zweiter Prüfung")));
    EXPECT_TRUE(logs.contains(QStringLiteral("Route jetzt: Tunnel")));
    EXPECT_EQ(routeChanges, 1);
    EXPECT_TRUE(controller.isStarted());
    // Only keyless probes have reached the console so far.
    for (const RecordedRequest& request : console.requests())
        EXPECT_FALSE(request.hasHeader("X-API-KEY"));

    const std::optional<QString> apiHost = router.apiHost(host);
    ASSERT_TRUE(apiHost.has_value());
    EXPECT_TRUE(apiHost->startsWith(QStringLiteral("127.0.0.1:"))) << apiHost->toStdString();

    // The API through the loopback forward, with the console's pin.
    ProtectClient client(*apiHost, apiKey, console.fingerprint(), {}, 10);
    const auto meta = await<ProtectMetaInfo>(
        [&client](ProtectClient::Callback<ProtectMetaInfo> done) { client.metaInfo(nullptr, done); });
    ASSERT_TRUE(meta && meta->ok());
    EXPECT_EQ(meta->value().applicationVersion, QStringLiteral("5.1.2"));
    const QList<RecordedRequest> metaRequests = console.requestsTo(api + "/v1/meta/info");
    ASSERT_FALSE(metaRequests.isEmpty());
    EXPECT_EQ(metaRequests.last().header("X-API-KEY"), apiKey.toUtf8());

    // Another certificate on the forward gets nothing: no request, no key.
    const qsizetype before = console.requests().size();
    ProtectClient impostor(*apiHost, apiKey, QStringLiteral("00:11:22:33"), {}, 10);
    const auto refused = await<ProtectMetaInfo>(
        [&impostor](ProtectClient::Callback<ProtectMetaInfo> done) { impostor.metaInfo(nullptr, done); });
    ASSERT_TRUE(refused.has_value());
    EXPECT_FALSE(refused->ok());
    EXPECT_EQ(console.requests().size(), before);

    // The event stream through the same forward.
    ProtectEventSocket* events = client.eventsWebSocket(&client);
    ASSERT_TRUE(events->start());
    ASSERT_TRUE(TestEventLoop::waitUntil([&] { return console.webSockets().size() == 1; }, 20000));
    QStringList messages;
    QObject::connect(events, &QWebSocket::textMessageReceived, [&messages](const QString& m) { messages << m; });
    console.sendText(QStringLiteral(R"({"type":"add"})"));
    ASSERT_TRUE(TestEventLoop::waitUntil([&] { return !messages.isEmpty(); }, 20000));
    EXPECT_EQ(messages.first(), QStringLiteral(R"({"type":"add"})"));

    // Talkback datagrams through the UDP forward (an echo behind the peer).
    std::optional<ConnectionRouter::TalkbackRouting> routing;
    QObject asker;
    router.talkbackTarget(TalkbackTarget{QStringLiteral("10.99.0.1"), 7, TalkbackCodec::opus, 48000}, &asker,
                          [&routing](ConnectionRouter::TalkbackRouting answer) { routing = answer; });
    ASSERT_TRUE(TestEventLoop::waitUntil([&] { return routing.has_value(); }, 20000));
    const TalkbackTarget* routed = std::get_if<TalkbackTarget>(&*routing);
    ASSERT_NE(routed, nullptr);
    EXPECT_EQ(routed->host, QStringLiteral("127.0.0.1"));
    QUdpSocket talk;
    ASSERT_TRUE(talk.bind(QHostAddress::LocalHost, 0));
    QByteArray echoed;
    QObject::connect(&talk, &QUdpSocket::readyRead, [&] {
        while (talk.hasPendingDatagrams())
            echoed += talk.receiveDatagram().data();
    });
    talk.writeDatagram(QByteArray("Sprachpaket"), QHostAddress::LocalHost, routed->port);
    ASSERT_TRUE(TestEventLoop::waitUntil([&] { return !echoed.isEmpty(); }, 20000));
    EXPECT_EQ(echoed, QByteArray("Sprachpaket"));
    events->close();

    // A live stream behind the peer, through a TCP forward of its own.
    RtspTestSource rtsp;
    rtsp.setAddress(QStringLiteral("10.99.0.1"));
    bool rtspUp = false;
    QString rtspError;
    ASSERT_TRUE(net.runInPeer([&] { rtspUp = rtsp.start({}, &rtspError); }));
    ASSERT_TRUE(rtspUp) << rtspError.toStdString();
    std::optional<std::optional<QString>> playable;
    router.playableStreamURL(rtsp.url(QStringLiteral("/h264")), &asker,
                             [&playable](std::optional<QString> url) { playable = url; });
    ASSERT_TRUE(TestEventLoop::waitUntil([&] { return playable.has_value(); }, 20000));
    ASSERT_TRUE(playable->has_value());
    const QUrl stream(**playable);
    EXPECT_EQ(stream.host(), QStringLiteral("127.0.0.1"));
    EXPECT_EQ(stream.path(), QStringLiteral("/h264"));
    QTcpSocket rtspClient;
    rtspClient.connectToHost(QHostAddress::LocalHost, static_cast<quint16>(stream.port()));
    rtspClient.write("DESCRIBE " + stream.toString().toUtf8() +
                     " RTSP/1.0\r\nCSeq: 1\r\nAccept: application/sdp\r\n\r\n");
    QByteArray described;
    QObject::connect(&rtspClient, &QTcpSocket::readyRead, [&] { described += rtspClient.readAll(); });
    ASSERT_TRUE(TestEventLoop::waitUntil([&] { return described.contains("m=video"); }, 20000))
        << described.constData();
    EXPECT_TRUE(described.startsWith("RTSP/1.0 200 OK"));

    // A webhook to a server behind the peer goes to a forward of its own
    // and keeps its host name for the certificate check.
    std::optional<std::optional<WebhookRoute>> hook;
    router.webhookURL(QUrl(QStringLiteral("http://10.99.0.1/tor")), QStringLiteral("http://10.99.0.1/tor"), &asker,
                      [&hook](std::optional<WebhookRoute> route) { hook = route; });
    ASSERT_TRUE(TestEventLoop::waitUntil([&] { return hook.has_value(); }, 20000));
    ASSERT_TRUE(hook->has_value());
    EXPECT_EQ((*hook)->tunneledHost, QStringLiteral("10.99.0.1"));
    EXPECT_EQ((*hook)->url.host(), QStringLiteral("127.0.0.1"));
    QTcpSocket web;
    web.connectToHost(QHostAddress::LocalHost, static_cast<quint16>((*hook)->url.port()));
    web.write("GET / HTTP/1.0\r\nHost: 10.99.0.1\r\n\r\n");
    QByteArray page;
    QObject::connect(&web, &QTcpSocket::readyRead, [&] { page += web.readAll(); });
    ASSERT_TRUE(TestEventLoop::waitUntil([&] { return page.contains(wg::test::PeerNetwork::page); }, 20000))
        << page.constData();

    // Home again: the console answers directly once the network changed.
    ASSERT_EQ(std::system(
                  ("ip netns exec " + net.localNamespace() + " ip route add 10.99.0.0/24 via " + net.peerV4()).c_str()),
              0);
    router.pathChanged(NetworkPath{true, {QStringLiteral("wlan0")}, false, false, true, false});
    router.pathChanged(NetworkPath{true, {QStringLiteral("eth0")}, false, false, false, true});
    ASSERT_TRUE(TestEventLoop::waitUntil([&] { return router.route() == ProtectRoute::direct; }, 30000))
        << logs.lines().join('\n').toStdString();
    EXPECT_TRUE(logs.contains(QStringLiteral("Route jetzt: direkt")));
    EXPECT_FALSE(controller.isStarted());
    EXPECT_EQ(router.apiHost(host), host);

    ProtectClient home(host, apiKey, console.fingerprint(), {}, 10);
    const auto direct = await<ProtectMetaInfo>(
        [&home](ProtectClient::Callback<ProtectMetaInfo> done) { home.metaInfo(nullptr, done); });
    ASSERT_TRUE(direct && direct->ok());
}

} // namespace
