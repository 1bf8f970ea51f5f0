/*
 * Drives ProtectClient and ProtectEventSocket against a local TLS test console, and checks the
 * address and stream link helpers on their own. A test sets routes on the console, builds a client
 * with or without a certificate pin, starts a request and runs the event loop until the callback
 * has delivered its result. It then looks at both ends: the outcome the caller got and the
 * requests the console recorded. The console and the list of reported fingerprints belong to the
 * fixture and are new for each test. A route must be set before the request that needs it, and
 * setting it again replaces the earlier answer.
 */
#include "DurududOzo/ProtectClient.h"
#include "DurududOzo/ProtectEventSocket.h"
#include "DurududOzo/StreamURL.h"

#include "ConsoleTestServer.h"
#include "TestEventLoop.h"

#include <gtest/gtest.h>

#include <QTcpServer>
#include <QWebSocket>

// Path prefix that ProtectClient::baseURL appends to the host; routes and recorded targets start
// with it.
static const QByteArray api = "/proxy/protect/integration";
static const QString key = QStringLiteral("secret-key");

// "ok" or the German text of the error, so that failures read well.
template <typename T>
static QString outcomeText(const ProtectResult<T>& result)
{
    // Outcomes are compared through this text, so two errors are told apart only where their
    // descriptions differ.
    return result.ok() ? QStringLiteral("ok") : result.error().errorDescription();
}

static QString errorText(const ProtectError& error)
{
    return error.errorDescription();
}

TEST(ProtectClientAddress, BaseURL)
{
    // White space around the address is trimmed, the scheme becomes https, the host becomes lower
    // case and a given port is kept, while path, query and fragment are dropped. Input that leaves
    // no usable host gives nullopt.
    const std::pair<QString, std::optional<QString>> cases[] = {
        {"  192.168.1.1 \n", "https://192.168.1.1/proxy/protect/integration"},
        {"http://192.168.1.1:7443/x?y=1", "https://192.168.1.1:7443/proxy/protect/integration"},
        {"HTTPS://Console.Local#frag", "https://console.local/proxy/protect/integration"},
        {"[fe80::1]:8443", "https://[fe80::1]:8443/proxy/protect/integration"},
        {"", std::nullopt},
        {"   ", std::nullopt},
        {"https://", std::nullopt},
        {"bad host name", std::nullopt},
    };
    for (const auto& [host, expected] : cases) {
        const std::optional<QUrl> url = ProtectClient::baseURL(host);
        EXPECT_EQ(url ? std::optional(url->toString()) : std::nullopt, expected) << host.toStdString();
    }
}

TEST(ProtectClientAddress, CanonicalHost)
{
    // Gives one spelling per console: lower case, no scheme or path, and no port when it is 443,
    // the https default. Other ports stay, and IPv6 hosts keep their brackets.
    const std::pair<QString, std::optional<QString>> cases[] = {
        {"HTTPS://192.168.1.1:443", "192.168.1.1"},
        {"192.168.1.1:7443", "192.168.1.1:7443"},
        {"[FE80::1]", "[fe80::1]"},
        {"[FE80::1]:7443", "[fe80::1]:7443"},
        {"Console.LOCAL", "console.local"},
        {"http://console.local/path", "console.local"},
        {"", std::nullopt},
    };
    for (const auto& [host, expected] : cases) {
        EXPECT_EQ(ProtectClient::canonicalHost(host), expected) << host.toStdString();
    }
}

TEST(StreamURL, NormalizedRTSP)
{
    // rtsps on port 7441 becomes plain rtsp on port 7447. The enableSrtp parameter goes whatever
    // its case, value or position, and the others keep their order: "x=1&ENABLESRTP=1&y=2" becomes
    // "x=1&y=2". A link that is plain rtsp already keeps its own port, as 554 shows.
    const std::pair<QString, QString> cases[] = {
        {"rtsps://192.168.1.1:7441/abc?enableSrtp", "rtsp://192.168.1.1:7447/abc"},
        {"RTSPS://192.168.1.1:7441/abc?enableSrtp&x=1", "rtsp://192.168.1.1:7447/abc?x=1"},
        {"rtsp://192.168.1.1:7447/abc?x=1&enableSrtp=true", "rtsp://192.168.1.1:7447/abc?x=1"},
        {"rtsp://192.168.1.1:7447/abc?x=1&ENABLESRTP=1&y=2", "rtsp://192.168.1.1:7447/abc?x=1&y=2"},
        {"rtsp://10.0.0.2:554/live", "rtsp://10.0.0.2:554/live"},
    };
    for (const auto& [link, expected] : cases) {
        EXPECT_EQ(StreamURL::normalizedRTSP(link), expected);
    }
}

class ProtectClientTest : public ::testing::Test {
protected:
    // Qt's network classes need an application object and its event loop, so it must exist before
    // the first console or client is used.
    static void SetUpTestSuite() { TestEventLoop::ensureApplication(); }

    // A fatal failure here keeps the test body from running, so no test talks to a console that is
    // not listening.
    void SetUp() override { ASSERT_TRUE(console.listen()); }

    // A client pinned to the test console's certificate, with the key.
    std::unique_ptr<ProtectClient> pinnedClient(double timeout = 10)
    {
        // The report callback writes into the fixture, so a client must not outlive it. Clients
        // are locals of the test body and go first.
        return std::make_unique<ProtectClient>(
            console.address(), key, console.fingerprint(), [this](const QString& f) { reported << f; }, timeout);
    }
    std::unique_ptr<ProtectClient> unpinnedClient()
    {
        // Without a pin the client accepts the certificate of its first handshake and reports the
        // fingerprint through the callback.
        return std::make_unique<ProtectClient>(
            console.address(), key, std::nullopt, [this](const QString& f) { reported << f; }, 10);
    }

    // Turns a callback call into a returned value: start receives a callback that stores the
    // result, and the event loop runs until it is there. T has to be named by the caller, since it
    // cannot be deduced from a lambda through std::function.
    template <typename T>
    static ProtectResult<T> await(const std::function<void(ProtectClient::Callback<T>)>& start)
    {
        std::optional<ProtectResult<T>> result;
        start([&](ProtectResult<T> r) { result = std::move(r); });
        EXPECT_TRUE(TestEventLoop::waitUntil([&] { return result.has_value(); }));
        return result.value_or(ProtectResult<T>(ProtectError::unreachable(QStringLiteral("test gave up"))));
    }

    ProtectResult<ProtectMetaInfo> metaInfo(ProtectClient& client)
    {
        return await<ProtectMetaInfo>([&](auto done) { client.metaInfo(nullptr, done); });
    }

    ProtectResult<std::optional<QString>> rtsp(ProtectClient& client, const QString& id, const QStringList& order)
    {
        return await<std::optional<QString>>([&](auto done) { client.rtspURL(id, order, nullptr, done); });
    }

    // Port 0 lets the system choose a free port. The server is destroyed on return, so nothing
    // listens there any more and a connection is refused.
    static quint16 closedPort()
    {
        QTcpServer server;
        server.listen(QHostAddress::LocalHost, 0);
        return server.serverPort();
    }

    // The default body carries an extra field, which decoding must ignore. Status comes first
    // here, but second in TestResponse::json.
    void routeMeta(int status = 200, const QByteArray& body = R"({"applicationVersion":"5.1.2","other":1})")
    {
        console.route("GET", api + "/v1/meta/info", TestResponse::json(body, status));
    }

    ConsoleTestServer console;
    // Keeps repeated reports as separate entries, so that tests can count them.
    QStringList reported;
};

TEST_F(ProtectClientTest, PinnedClientSendsTheKeyAndReadsMetaInfo)
{
    routeMeta();
    auto client = pinnedClient();
    const auto result = metaInfo(*client);
    ASSERT_TRUE(result.ok()) << outcomeText(result).toStdString();
    EXPECT_EQ(result.value().applicationVersion, "5.1.2");
    // One call makes exactly one request; checking the pin costs no extra round trip.
    ASSERT_EQ(console.requests().size(), 1);
    const RecordedRequest& request = console.requests()[0];
    EXPECT_EQ(request.method, "GET");
    EXPECT_EQ(request.target, api + "/v1/meta/info");
    EXPECT_EQ(request.header("X-API-KEY"), key.toUtf8());
    EXPECT_EQ(request.header("Accept"), "application/json");
    EXPECT_FALSE(request.hasHeader("Cookie"));
    EXPECT_TRUE(reported.isEmpty()) << "a matching pin is not reported again";
}

TEST_F(ProtectClientTest, UnpinnedClientLearnsThePinButNeverSendsTheKey)
{
    routeMeta();
    auto client = unpinnedClient();
    // The client has a key but no pin from its creator, so it holds the key back.
    EXPECT_FALSE(client->sendsApiKey());
    EXPECT_TRUE(metaInfo(*client).ok());
    // By the second call the pin has been learned, yet the key still stays out: a learned pin does
    // not count as one given at construction.
    EXPECT_TRUE(metaInfo(*client).ok());
    EXPECT_EQ(reported, QStringList{console.fingerprint()}) << "reported once, on the first handshake";
    EXPECT_EQ(client->pinnedFingerprint(), console.fingerprint());
    ASSERT_EQ(console.requests().size(), 2);
    EXPECT_GE(console.completedHandshakes(), 2) << "every request came on a new connection";
    for (const RecordedRequest& request : console.requests()) {
        EXPECT_FALSE(request.hasHeader("X-API-KEY"));
    }

    // Here the pin is given and only the key is empty. A null report callback is accepted.
    auto emptyKey = std::make_unique<ProtectClient>(console.address(), QString(), console.fingerprint(), nullptr, 10);
    EXPECT_TRUE(metaInfo(*emptyKey).ok());
    EXPECT_FALSE(console.requests().last().hasHeader("X-API-KEY")) << "an empty key sends no header at all";
}

TEST_F(ProtectClientTest, ChangedCertificateIsRefusedBeforeAnyRequestAndRemembered)
{
    routeMeta();
    // Built by hand because unpinnedClient() waits 10 seconds, and the last step of this test has
    // to run into the time-out.
    auto client = std::make_unique<ProtectClient>(
        console.address(), key, std::nullopt, [this](const QString& f) { reported << f; }, 0.5);
    ASSERT_TRUE(metaInfo(*client).ok());
    // Kept so that the very same certificate can be put back later; a newly generated one would
    // have another fingerprint.
    const TestCertificate original = console.certificate();
    const QString firstPin = console.fingerprint();

    console.setCertificate(TestCertificate::generate());
    const qsizetype requestsBefore = console.requests().size();
    EXPECT_EQ(outcomeText(metaInfo(*client)), errorText(ProtectError::certificateChanged()));
    EXPECT_EQ(console.requests().size(), requestsBefore) << "nothing is sent to the other certificate";
    EXPECT_TRUE(client->sawChangedCertificate());
    // The learned pin stays as it was and the other certificate is not reported, so a change can
    // never replace the pin unnoticed.
    EXPECT_EQ(client->pinnedFingerprint(), firstPin);
    EXPECT_EQ(reported.size(), 1);

    // The pinned certificate is back: requests pass again, but any transport
    // failure of this client now reads as the changed certificate.
    console.setCertificate(original);
    EXPECT_TRUE(metaInfo(*client).ok());
    // This answer never comes, so the failure is a plain time-out. A client that had seen no
    // changed certificate would describe it as such, as TransportFailures shows.
    console.route("GET", api + "/v1/meta/info", TestResponse::never());
    EXPECT_EQ(outcomeText(metaInfo(*client)), errorText(ProtectError::certificateChanged()));
}

TEST_F(ProtectClientTest, WrongPinSendsNothingAndReportsNothing)
{
    routeMeta();
    // A well-formed pin of some other certificate: the SHA-256 digest as upper-case hex pairs
    // joined by colons.
    auto client = std::make_unique<ProtectClient>(
        console.address(), key,
        TestCertificate::generate().certificate.digest(QCryptographicHash::Sha256).toHex(':').toUpper(),
        [this](const QString& f) { reported << f; }, 10);
    EXPECT_EQ(outcomeText(metaInfo(*client)), errorText(ProtectError::certificateChanged()));
    EXPECT_TRUE(console.requests().isEmpty());
    // The refusal happens during the handshake, before there is a connection a request could
    // travel on.
    EXPECT_EQ(console.completedHandshakes(), 0);
    EXPECT_TRUE(reported.isEmpty());

    // The right digest in lower case is refused as well, so stored pins must keep the exact form
    // the client reported.
    auto lowerCase =
        std::make_unique<ProtectClient>(console.address(), key, console.fingerprint().toLower(), nullptr, 10);
    EXPECT_EQ(outcomeText(metaInfo(*lowerCase)), errorText(ProtectError::certificateChanged()))
        << "pins compare as exact text";
}

TEST_F(ProtectClientTest, StatusCodesMapOntoErrors)
{
    struct Case {
        int status;
        QByteArray body;
        QString expected;
    };
    // 401 and 403 give the same error. 204 is a success status, but its empty body cannot be
    // decoded, and a version of the wrong JSON type counts as a decoding failure too. The 404 row
    // spells the German sentence out, which pins the wording itself and not just the kind of
    // error.
    const Case cases[] = {
        {401, "{}", errorText(ProtectError::unauthorized())},
        {403, "{}", errorText(ProtectError::unauthorized())},
        {404, "{}", QStringLiteral("Die Konsole antwortete mit Fehler 404.")},
        {500, "{}", errorText(ProtectError::http(500))},
        {204, "", errorText(ProtectError::decoding())},
        {200, "not json", errorText(ProtectError::decoding())},
        {200, R"({"applicationVersion":5})", errorText(ProtectError::decoding())},
        {200, R"({"applicationVersion":"5.0"})", QStringLiteral("ok")},
    };
    auto client = pinnedClient();
    for (const Case& c : cases) {
        // The route is replaced for each case while the client stays the same, so an error in one
        // case must leave nothing behind for the next.
        routeMeta(c.status, c.body);
        EXPECT_EQ(outcomeText(metaInfo(*client)), c.expected) << c.status << " " << c.body.toStdString();
    }
}

TEST_F(ProtectClientTest, RedirectsAreNotFollowed)
{
    console.route("GET", api + "/v1/meta/info", TestResponse::redirect("/elsewhere"));
    // This route would give a good answer, so a followed redirect would show up as "ok" instead of
    // the 302 error.
    console.route("GET", "/elsewhere", TestResponse::json(R"({"applicationVersion":"5.0"})"));
    auto client = pinnedClient();
    EXPECT_EQ(outcomeText(metaInfo(*client)), errorText(ProtectError::http(302)));
    EXPECT_TRUE(console.requestsTo("/elsewhere").isEmpty());
}

TEST_F(ProtectClientTest, TransportFailures)
{
    // The pin plays no part here: the connection is refused before any handshake.
    auto refused = std::make_unique<ProtectClient>(QStringLiteral("127.0.0.1:%1").arg(closedPort()), key,
                                                   console.fingerprint(), nullptr, 10);
    EXPECT_EQ(outcomeText(metaInfo(*refused)), errorText(ProtectError::unreachable("Verbindung abgelehnt")));

    console.route("GET", api + "/v1/meta/info", TestResponse::never());
    auto slow = pinnedClient(0.3);
    EXPECT_EQ(outcomeText(metaInfo(*slow)), errorText(ProtectError::unreachable("Zeitüberschreitung")));

    // An address that gives no URL fails without any traffic.
    ProtectClient invalid(QStringLiteral("  "), key, console.fingerprint(), nullptr, 10);
    // The constructor cannot fail, so a blank address becomes a placeholder host. The .invalid
    // domain is reserved and never resolves, which gives the "not found" error below.
    EXPECT_EQ(invalid.baseURL().host(), "console.invalid");
    EXPECT_EQ(outcomeText(metaInfo(invalid)), errorText(ProtectError::unreachable("Adresse nicht gefunden")));
}

TEST_F(ProtectClientTest, AnswersAreCappedInSizeAndTime)
{
    auto client = pinnedClient(0.5);
    // The padding alone is as long as the cap, so the body with its JSON in front is over it.
    // Trailing spaces are valid in JSON, so only the size can make this answer fail.
    const QByteArray padding(ProtectClient::maxMetaInfoBytes, ' ');
    routeMeta(200, R"({"applicationVersion":"5.1.2"})" + padding);
    EXPECT_EQ(outcomeText(metaInfo(*client)), errorText(ProtectError::unreachable("Antwort zu groß")));
    routeMeta(200, R"({"applicationVersion":"5.1.2"})" + padding.left(1000));
    EXPECT_TRUE(metaInfo(*client).ok()) << "below the cap";

    // An answer that drips in never lets the silence time-out fire; the
    // request's deadline ends it all the same.
    TestResponse drip = TestResponse::json(R"({"applicationVersion":"5.1.2"})" + padding.left(2000));
    drip.dripMs = 20;
    console.route("GET", api + "/v1/meta/info", drip);
    EXPECT_EQ(outcomeText(metaInfo(*client)), errorText(ProtectError::unreachable("Zeitüberschreitung")));
}

TEST_F(ProtectClientTest, InvalidateEndsRunningRequestsAndKeepsNewOnesFromLeaving)
{
    console.route("GET", api + "/v1/meta/info", TestResponse::never());
    auto client = pinnedClient();
    std::optional<ProtectResult<ProtectMetaInfo>> running;
    // Started without await, because the request has to stay open while the test invalidates the
    // client.
    client->metaInfo(nullptr, [&](ProtectResult<ProtectMetaInfo> r) { running = std::move(r); });
    // Waits until the console has the request, so that invalidate() meets one that is truly under
    // way.
    ASSERT_TRUE(TestEventLoop::waitUntil([&] { return console.requests().size() == 1; }));
    client->invalidate();
    ASSERT_TRUE(TestEventLoop::waitUntil([&] { return running.has_value(); }));
    const QString ended = QStringLiteral("Die Konsole ist nicht erreichbar (Verbindung beendet).");
    EXPECT_EQ(outcomeText(*running), ended);

    // Baseline for the checks below: calls after invalidation must not even open a connection.
    const int handshakes = console.completedHandshakes();
    EXPECT_EQ(outcomeText(metaInfo(*client)), ended);
    EXPECT_EQ(outcomeText(await<QByteArray>([&](auto done) { client->snapshot("cam", nullptr, done); })), ended);
    // Gives stray traffic time to reach the console before it is counted.
    TestEventLoop::spin(50);
    EXPECT_EQ(console.requests().size(), 1);
    EXPECT_EQ(console.completedHandshakes(), handshakes);
    EXPECT_TRUE(client->isInvalidated());
}

TEST_F(ProtectClientTest, DestroyedContextDropsTheCallback)
{
    routeMeta();
    auto client = pinnedClient();
    auto context = std::make_unique<QObject>();
    bool called = false;
    client->metaInfo(context.get(), [&](ProtectResult<ProtectMetaInfo>) { called = true; });
    // The event loop has not run since the request was started, so no reply can have been
    // delivered before the context is gone.
    context.reset();
    // The request itself still reaches the console: losing the context drops the callback, not the
    // call.
    ASSERT_TRUE(TestEventLoop::waitUntil([&] { return console.requests().size() == 1; }));
    // Time for the reply to come back; only after that does an uncalled callback prove anything.
    TestEventLoop::spin(100);
    EXPECT_FALSE(called);
}

TEST_F(ProtectClientTest, CamerasAndSnapshotWithEncodedCameraIds)
{
    console.route("GET", api + "/v1/cameras",
                  TestResponse::json(R"([{"id":"abc","name":"Tür","state":"CONNECTED"},{"id":"def"}])"));
    // The path is what "a/b?c#d e%" must become as a single segment: / is %2F, ? is %3F, # is %23,
    // the space is %20 and % is %25. Unencoded, the slash would add a segment and the question
    // mark would start a query. The body is not JSON; a snapshot must come back byte for byte.
    console.route("GET", api + "/v1/cameras/a%2Fb%3Fc%23d%20e%25/snapshot", TestResponse::json("\xff\xd8jpeg", 200));
    auto client = pinnedClient();

    const auto cameras = await<QList<ProtectCamera>>([&](auto done) { client->cameras(nullptr, done); });
    ASSERT_TRUE(cameras.ok()) << outcomeText(cameras).toStdString();
    ASSERT_EQ(cameras.value().size(), 2);
    EXPECT_EQ(cameras.value()[0].name, "Tür");
    EXPECT_TRUE(cameras.value()[0].isConnected);
    // A camera without a name is shown as "Kamera" plus its id, and the missing state does not
    // spoil the list.
    EXPECT_EQ(cameras.value()[1].name, "Kamera def");

    const auto picture = await<QByteArray>([&](auto done) { client->snapshot("a/b?c#d e%", nullptr, done); });
    ASSERT_TRUE(picture.ok()) << outcomeText(picture).toStdString();
    EXPECT_EQ(picture.value(), "\xff\xd8jpeg");
    EXPECT_EQ(console.requests().last().header("Accept"), "image/jpeg");

    const int sent = int(console.requests().size());
    // In a URL path "." and ".." are resolved away and an empty id leaves an empty segment, so
    // each would address something else. The client answers them itself, with the same error as a
    // 404 from the console.
    for (const QString& id : {QString(), QStringLiteral("."), QStringLiteral("..")}) {
        const auto refused = await<QByteArray>([&](auto done) { client->snapshot(id, nullptr, done); });
        EXPECT_EQ(outcomeText(refused), errorText(ProtectError::http(404))) << id.toStdString();
    }
    EXPECT_EQ(console.requests().size(), sent) << "ids that cannot be one path segment are never sent";
}

TEST_F(ProtectClientTest, StreamLinkReadsThenCreatesThenFallsBack)
{
    const QByteArray path = api + "/v1/cameras/cam1/rtsps-stream";
    auto client = pinnedClient();

    // No link is a success with an empty value, not an error; callers have to tell the two apart.
    EXPECT_EQ(rtsp(*client, "cam1", {}).value(), std::nullopt);
    EXPECT_TRUE(console.requests().isEmpty()) << "an empty order asks nothing";

    // The read reply already has the first quality: no POST.
    console.route("GET", path, TestResponse::json(R"({"high":"rtsps://10.0.0.1:7441/h?enableSrtp","low":null})"));
    // The returned link is already normalized: rtsp, port 7447 and no enableSrtp.
    EXPECT_EQ(rtsp(*client, "cam1", {"high", "low"}).value(), "rtsp://10.0.0.1:7447/h");
    EXPECT_TRUE(console.requestsTo(path).size() == 1 && console.requests().last().method == "GET");

    // Missing: created through a JSON body that names the first quality.
    console.route("GET", path, TestResponse::json(R"({"low":"rtsps://10.0.0.1:7441/l?enableSrtp"})"));
    console.route("POST", path, TestResponse::json(R"({"medium":"rtsps://10.0.0.1:7441/m?enableSrtp"})"));
    // The read reply has "low", which is also acceptable, yet creating the preferred "medium"
    // comes first; "low" is only the fallback.
    EXPECT_EQ(rtsp(*client, "cam1", {"medium", "low"}).value(), "rtsp://10.0.0.1:7447/m");
    const RecordedRequest create = console.requests().last();
    EXPECT_EQ(create.method, "POST");
    EXPECT_EQ(create.body, R"({"qualities":["medium"]})");
    EXPECT_EQ(create.header("Content-Type"), "application/json");
    EXPECT_EQ(create.header("X-API-KEY"), key.toUtf8());

    // A quality name is encoded, never pasted into the body.
    console.route("GET", path, TestResponse::json("{}"));
    // The POST route from the step before still answers with "medium", which is not in the order,
    // so no link results.
    EXPECT_EQ(rtsp(*client, "cam1", {"x\"]}"}).value(), std::nullopt);
    EXPECT_EQ(console.requests().last().body, R"({"qualities":["x\"]}"]})");

    // The POST fails: fall back to the read reply in the given order.
    console.route("GET", path,
                  TestResponse::json(R"({"low":"rtsps://10.0.0.1:7441/l","medium":"rtsps://10.0.0.1:7441/m"})"));
    console.route("POST", path, TestResponse::json("{}", 500));
    // "high" is missing, so a POST is tried and fails. The caller's order then decides: "low"
    // comes before "medium".
    EXPECT_EQ(rtsp(*client, "cam1", {"high", "low", "medium"}).value(), "rtsp://10.0.0.1:7447/l");

    // The POST answers null, or with other qualities only.
    console.route("GET", path, TestResponse::json("{}"));
    console.route("POST", path, TestResponse::json("null"));
    // A null reply means no link, not a decoding error.
    EXPECT_EQ(rtsp(*client, "cam1", {"high"}).value(), std::nullopt);
    console.route("POST", path, TestResponse::json(R"({"low":"rtsps://10.0.0.1:7441/l"})"));
    // The read reply is empty, so "low" can only come from the POST reply, which is searched for
    // the later qualities too.
    EXPECT_EQ(rtsp(*client, "cam1", {"high", "low"}).value(), "rtsp://10.0.0.1:7447/l");

    // A failing read is the caller's failure.
    console.route("GET", path, TestResponse::json("{}", 401));
    // Unlike the failing POST above, whose error is swallowed, an error of the read is passed on.
    EXPECT_EQ(outcomeText(rtsp(*client, "cam1", {"high"})), errorText(ProtectError::unauthorized()));
}

TEST_F(ProtectClientTest, TalkbackSession)
{
    const QByteArray path = api + "/v1/cameras/cam1/talkback-session";
    console.route("POST", path,
                  TestResponse::json(R"({"url":"rtp://192.168.1.20:7004","codec":"opus","samplingRate":24000})"));
    auto client = pinnedClient();
    const auto session = await<TalkbackSession>([&](auto done) { client->talkbackSession("cam1", nullptr, done); });
    ASSERT_TRUE(session.ok()) << outcomeText(session).toStdString();
    EXPECT_EQ(session.value().host(), "192.168.1.20");
    EXPECT_EQ(session.value().samplingRate(), 24000);
    EXPECT_EQ(console.requests().last().method, "POST");
    // This POST has no body, so it must not announce a content type, unlike the one that creates
    // stream links.
    EXPECT_FALSE(console.requests().last().hasHeader("Content-Type"));

    // The status is fine here, so the error comes from the reply's content: a session that cannot
    // be used fails at decoding and never reaches the caller.
    console.route("POST", path, TestResponse::json(R"({"url":"http://192.168.1.20"})"));
    const auto bad = await<TalkbackSession>([&](auto done) { client->talkbackSession("cam1", nullptr, done); });
    EXPECT_EQ(outcomeText(bad), errorText(ProtectError::decoding()));
}

// Opening a talkback session or creating stream links is not idempotent: a
// console that drops the connection after reading the request may have
// acted on it, so the request is never sent a second time.
TEST_F(ProtectClientTest, PostsAreNeverSentTwiceWhenTheConnectionDrops)
{
    const QByteArray talkback = api + "/v1/cameras/cam1/talkback-session";
    const QByteArray streams = api + "/v1/cameras/cam1/rtsps-stream";
    // Keep-alive leaves the connection open for reuse. A request lost on a reused connection is
    // the case in which HTTP stacks tend to send it again by themselves.
    TestResponse kept = TestResponse::json(R"({"applicationVersion":"5.1.2"})");
    kept.keepAlive = true;
    console.route("GET", api + "/v1/meta/info", kept);
    TestResponse keptStreams = TestResponse::json(R"({"low":"rtsps://10.0.0.1:7441/l"})");
    keptStreams.keepAlive = true;
    console.route("GET", streams, keptStreams);
    console.route("POST", talkback, TestResponse::dropped());
    console.route("POST", streams, TestResponse::dropped());
    auto client = pinnedClient();

    // The target alone is not enough to count by, because the stream path receives a GET as well
    // as a POST.
    auto posts = [&](const QByteArray& target) {
        qsizetype count = 0;
        for (const RecordedRequest& request : console.requestsTo(target)) {
            count += request.method == "POST" ? 1 : 0;
        }
        return count;
    };

    // A kept-alive connection first, then the POST whose connection drops.
    ASSERT_TRUE(metaInfo(*client).ok());
    const auto session = await<TalkbackSession>([&](auto done) { client->talkbackSession("cam1", nullptr, done); });
    EXPECT_EQ(outcomeText(session), errorText(ProtectError::unreachable("Verbindung von der Gegenstelle geschlossen")));
    // Anything sent late would show up while the loop runs.
    ASSERT_TRUE(metaInfo(*client).ok());
    EXPECT_EQ(posts(talkback), 1);

    // The read offers only "low", so "high" triggers the POST. Its dropped connection counts like
    // any failed creation, and the link comes from the read reply.
    EXPECT_EQ(rtsp(*client, "cam1", {"high", "low"}).value(), "rtsp://10.0.0.1:7447/l") << "falls back";
    ASSERT_TRUE(metaInfo(*client).ok());
    EXPECT_EQ(posts(streams), 1);
}

TEST_F(ProtectClientTest, KeyWithLineBreaksIsNeverSent)
{
    routeMeta();
    // Written into a header as it stands, the line break would end the key's header and begin a
    // second one. The key is left out as a whole rather than cut short, and the request goes out
    // without it.
    ProtectClient client(console.address(), QStringLiteral("abc\r\nX-Injected: 1"), console.fingerprint(), nullptr, 10);
    EXPECT_FALSE(client.sendsApiKey());
    EXPECT_TRUE(metaInfo(client).ok());
    EXPECT_FALSE(console.requests().last().hasHeader("X-API-KEY"));
    EXPECT_FALSE(console.requests().last().hasHeader("X-Injected"));
}

TEST_F(ProtectClientTest, ProbeFingerprintWithoutKey)
{
    // probeFingerprint is static and takes no key, so it can be used before a client exists.
    const auto probe = [](const QString& host) {
        return await<QString>([&](auto done) { ProtectClient::probeFingerprint(host, nullptr, done, 10); });
    };
    // Unlike a client built with a blank address, the probe names the bad host directly.
    EXPECT_EQ(outcomeText(probe("")), errorText(ProtectError::invalidHost()));

    // The fingerprint comes from the handshake, so a 401 answer still counts as a successful
    // probe.
    routeMeta(401, "{}");
    const auto found = probe(console.address());
    ASSERT_TRUE(found.ok()) << outcomeText(found).toStdString();
    EXPECT_EQ(found.value(), console.fingerprint());
    ASSERT_EQ(console.requests().size(), 1);
    EXPECT_FALSE(console.requests()[0].hasHeader("X-API-KEY"));

    EXPECT_EQ(outcomeText(probe(QStringLiteral("127.0.0.1:%1").arg(closedPort()))),
              errorText(ProtectError::unreachable("Verbindung abgelehnt")));
}

// Reuses the client fixture and adds a console that accepts WebSocket upgrades on the event path.
class ProtectEventSocketTest : public ProtectClientTest {
protected:
    void SetUp() override
    {
        ProtectClientTest::SetUp();
        console.acceptWebSockets(api + "/v1/subscribe/events");
    }

    // Starts the socket and waits until it is connected or has failed.
    static bool connectSocket(ProtectEventSocket& socket)
    {
        bool failed = false;
        // QWebSocket::error names both a signal and a getter, so the overload has to be picked by
        // its argument type.
        QObject::connect(&socket, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), &socket,
                         [&] { failed = true; });
        // False means that the socket will not try to connect, so there is nothing to wait for.
        if (!socket.start()) {
            return false;
        }
        // Watching for failure as well ends the wait at once on a refused connection instead of
        // running until it gives up.
        TestEventLoop::waitUntil([&] { return failed || socket.state() == QAbstractSocket::ConnectedState; });
        return socket.state() == QAbstractSocket::ConnectedState;
    }
};

TEST_F(ProtectEventSocketTest, PinnedClientOpensTheStreamWithTheKey)
{
    auto client = pinnedClient();
    // The caller owns the socket it gets and has to delete it.
    std::unique_ptr<ProtectEventSocket> socket(client->eventsWebSocket());
    EXPECT_EQ(socket->request().url().toString(),
              QStringLiteral("wss://%1/proxy/protect/integration/v1/subscribe/events").arg(console.address()));
    // Creating the socket opens nothing, which leaves the caller time to connect signals before
    // start().
    EXPECT_EQ(socket->state(), QAbstractSocket::UnconnectedState) << "not started yet";
    ASSERT_TRUE(connectSocket(*socket));
    ASSERT_EQ(console.requests().size(), 1);
    EXPECT_TRUE(console.requests()[0].webSocketUpgrade);
    EXPECT_EQ(console.requests()[0].header("X-API-KEY"), key.toUtf8());
    EXPECT_FALSE(console.requests()[0].hasHeader("Accept"));

    QStringList messages;
    QObject::connect(socket.get(), &QWebSocket::textMessageReceived, [&](const QString& m) { messages << m; });
    // The client can be connected before the console has listed its end of the stream, and
    // sendText needs that end.
    ASSERT_TRUE(TestEventLoop::waitUntil([&] { return console.webSockets().size() == 1; }));
    console.sendText(QStringLiteral(R"({"type":"add"})"));
    ASSERT_TRUE(TestEventLoop::waitUntil([&] { return !messages.isEmpty(); }));
    EXPECT_EQ(messages, QStringList{R"({"type":"add"})"});

    // A message above the limit ends the stream instead of growing in memory.
    console.sendText(QString(static_cast<qsizetype>(ProtectEventSocket::maxMessageSize) + 1, QLatin1Char('x')));
    ASSERT_TRUE(TestEventLoop::waitUntil([&] { return socket->state() == QAbstractSocket::UnconnectedState; }));
    // The oversized message is not delivered, not even in part.
    EXPECT_EQ(messages.size(), 1);
    EXPECT_EQ(socket->closeCode(), QWebSocketProtocol::CloseCodeTooMuchData);
}

TEST_F(ProtectEventSocketTest, InvalidationEndsTheStream)
{
    auto client = pinnedClient();
    std::unique_ptr<ProtectEventSocket> socket(client->eventsWebSocket());
    ASSERT_TRUE(connectSocket(*socket));
    client->invalidate();
    // Checked without running the event loop: the stream is already down when invalidate()
    // returns.
    EXPECT_EQ(socket->state(), QAbstractSocket::UnconnectedState) << "invalidation ends the stream";
}

TEST_F(ProtectEventSocketTest, UnpinnedClientSendsNoKeyAndWrongPinSendsNothing)
{
    auto unpinned = unpinnedClient();
    std::unique_ptr<ProtectEventSocket> open(unpinned->eventsWebSocket());
    ASSERT_TRUE(connectSocket(*open));
    ASSERT_EQ(console.requests().size(), 1);
    EXPECT_FALSE(console.requests()[0].hasHeader("X-API-KEY"));
    // The handshake of a stream teaches the pin just as a plain request does.
    EXPECT_EQ(reported, QStringList{console.fingerprint()});

    // The client now holds the pin learned from the first stream, so the new certificate counts as
    // changed and the second stream is refused.
    console.setCertificate(TestCertificate::generate());
    std::unique_ptr<ProtectEventSocket> refused(unpinned->eventsWebSocket());
    EXPECT_FALSE(connectSocket(*refused));
    EXPECT_EQ(console.requests().size(), 1) << "no upgrade request reaches another certificate";
    EXPECT_TRUE(unpinned->sawChangedCertificate());

    auto invalidated = pinnedClient();
    invalidated->invalidate();
    std::unique_ptr<ProtectEventSocket> late(invalidated->eventsWebSocket());
    bool failed = false;
    // Connected before start(), so that an error raised during the call would be caught too.
    QObject::connect(late.get(), qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), [&] { failed = true; });
    EXPECT_FALSE(late->start());
    // start() returns false and the error signal follows, so code that listens only for the signal
    // also learns of the failure.
    EXPECT_TRUE(TestEventLoop::waitUntil([&] { return failed; }));
    EXPECT_EQ(console.requests().size(), 1);
}
