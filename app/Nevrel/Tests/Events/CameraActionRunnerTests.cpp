/*
 * Runs camera actions against servers on the local machine and checks both what comes back to the
 * caller and what goes out on the wire. A test builds an action, passes it to the runner together
 * with a context object, and turns the event loop until the callback has delivered a result. The
 * fake router between them decides where a request goes, so a test can refuse a route or lead it
 * to a local forward. Two fixtures share this pattern: one works over plain HTTP, the other adds a
 * TLS server whose certificate comes from a test authority.
 */
#include "Models/CameraAction.h"
#include "Services/Events/CameraActionRunner.h"

#include "ConsoleTestServer.h"
#include "Support/FakeConnectionRouter.h"
#include "TestCertificateAuthority.h"
#include "TestEventLoop.h"

#include <QSslConfiguration>
#include <QTcpServer>
#include <QTcpSocket>

#include <gtest/gtest.h>

#include <memory>
#include <optional>

using namespace std::chrono_literals;

// GoogleTest finds PrintTo through the namespace of the printed type, so this overload has to stay
// global; inside the anonymous namespace below it would not be found.
inline void PrintTo(const CameraActionError& error, std::ostream* os)
{
    *os << '"' << error.errorDescription().toStdString() << '"';
}

inline void PrintTo(const CameraActionRunner::Result& result, std::ostream* os)
{
    // Asks ok() first because the status belongs to a success and the error to a failure; a failed
    // comparison then prints, for example, "status 204" or the quoted error text.
    if (result.ok()) {
        *os << "status " << result.status();
    } else {
        *os << "error \"" << result.error().errorDescription().toStdString() << '"';
    }
}

namespace {

using Result = CameraActionRunner::Result;
using Transport = CameraActionError::Transport;

// Used both as bearer token and inside the query string, so one search of an error text shows a
// leak from either place.
const QString secret = QStringLiteral("s3cr3t-t0ken");

// The defaults give a POST without a token, so a test names just the parts it is about.
CameraAction action(const QString& url, CameraAction::Method method = CameraAction::Method::post,
                    const QString& token = QString())
{
    CameraAction made;
    made.title = QStringLiteral("Tor");
    made.url = url;
    made.method = method;
    made.bearerToken = token;
    return made;
}

TestResponse proxyAuthentication()
{
    // An origin server asking for proxy credentials is unusual; the network layer must not take it
    // for a real proxy's question, and the runner has to report it as a plain status 407.
    TestResponse response = TestResponse::empty(407);
    response.headers.append(qMakePair(QByteArray("Proxy-Authenticate"), QByteArray("Basic realm=\"hook\"")));
    return response;
}

class CameraActionRunnerTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { TestEventLoop::ensureApplication(); }

    // Listening comes before the test body because url() builds its text from the server's
    // address. A failed ASSERT here keeps the test body from running.
    void SetUp() override { ASSERT_TRUE(target->listen()); }

    QString url(const QString& path) const { return QStringLiteral("http://%1%2").arg(target->address(), path); }

    // Runs the action to its end; the result, or nothing when `done` never ran.
    std::optional<Result> run(const CameraAction& sent, std::chrono::milliseconds timeout = 5s)
    {
        // Empty means that no answer came, which is not the same as a Result holding an error. An
        // empty optional also compares unequal to an expected Result, so a callback that never ran
        // fails the comparison in the test.
        std::optional<Result> result;
        actions.trigger(
            sent, &context, [&](Result r) { result = r; }, timeout);
        // Checked before the event loop turns again: a value at this point could only have come
        // from a direct call inside trigger().
        EXPECT_FALSE(result) << "done must run later, not inside trigger()";
        TestEventLoop::waitUntil([&] { return result.has_value(); });
        return result;
    }

    std::unique_ptr<ConsoleTestServer> target = ConsoleTestServer::plainHttp();
    // Declared before the runner, which works with this very object: tests set webhookAnswer after
    // construction and still see it take effect. Members are destroyed in reverse order, so the
    // router outlives the runner.
    FakeConnectionRouter router;
    CameraActionRunner actions{router};
    QObject context;
};

TEST_F(CameraActionRunnerTest, AnswersOfTheTargetDecideTheResult)
{
    struct Case {
        const char* name;
        TestResponse response;
        Result expected;
    };
    // Statuses 200 and 204 count as success. The 302, 404, 407 and 500 answers become httpStatus
    // errors carrying their number.
    const Case cases[] = {
        {"204", TestResponse::empty(204), Result(204)},
        {"200 with a body", TestResponse::json(R"({"ok":true})"), Result(200)},
        {"redirect is not followed", TestResponse::redirect("/elsewhere"), CameraActionError::httpStatus(302)},
        {"server error", TestResponse::empty(500), CameraActionError::httpStatus(500)},
        {"not found", TestResponse::empty(404), CameraActionError::httpStatus(404)},
        {"proxy authentication asked by the target itself", proxyAuthentication(), CameraActionError::httpStatus(407)},
    };
    // The redirect goal exists and would answer 200, so following it would change the expected 302
    // into a success and leave a recorded request behind.
    target->route("GET", "/elsewhere", TestResponse::empty(200));
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Gives each case a path of its own, /hook/1 to /hook/6, so a route set for one case
        // cannot answer another.
        const QByteArray path = "/hook/" + QByteArray::number(++index);
        target->route("POST", path, c.response);
        EXPECT_EQ(run(action(url(QString::fromLatin1(path)))), c.expected);
    }
    EXPECT_TRUE(target->requestsTo("/elsewhere").isEmpty());
}

TEST_F(CameraActionRunnerTest, SendsMethodAndTrimmedBearerTokenWithoutBody)
{
    target->route("POST", "/post", TestResponse::empty(204));
    target->route("GET", "/get", TestResponse::empty(200));

    // Blanks around a token are cut off: "  abc123 \n" is sent as "Bearer abc123", while " \t\n "
    // shrinks to nothing and counts as no token. ASSERT stops here on failure, as the recorded
    // requests below would then mean little.
    ASSERT_EQ(run(action(url("/post"), CameraAction::Method::post, QStringLiteral("  abc123 \n"))), Result(204));
    ASSERT_EQ(run(action(url("/get"), CameraAction::Method::get, QStringLiteral(" \t\n "))), Result(200));

    // value(0) gives an empty record when nothing was recorded, so the checks below fail normally
    // instead of reading past the end of the list.
    const RecordedRequest post = target->requestsTo("/post").value(0);
    EXPECT_EQ(post.method, "POST");
    EXPECT_EQ(post.header("Authorization"), "Bearer abc123");
    EXPECT_TRUE(post.body.isEmpty());
    EXPECT_FALSE(post.hasHeader("Content-Type"));
    EXPECT_FALSE(post.hasHeader("Cookie"));

    const RecordedRequest get = target->requestsTo("/get").value(0);
    EXPECT_EQ(get.method, "GET");
    EXPECT_FALSE(get.hasHeader("Authorization")) << "a blank token sends no header";
}

// Takes each connection's bytes as they come, answers 204 once a request's
// head is complete, and keeps the connection open to see whether more bytes
// follow.
class RawReceiver : public QTcpServer {
public:
    RawReceiver()
    {
        // Draining the queue in a loop matters because one signal may stand for several waiting
        // connections.
        connect(this, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* socket = nextPendingConnection()) {
                // The handler keeps the index, not a reference to the entry: a later append may
                // move the list's storage and leave a reference dangling.
                const qsizetype index = received.size();
                received.append(QByteArray());
                connect(socket, &QTcpSocket::readyRead, socket, [this, socket, index] {
                    // Looks at the state before the new bytes are added, so the answer goes out
                    // once, on the read that completes the head. The search covers the collected
                    // bytes and not the new piece alone, because the blank line may arrive split
                    // over two reads.
                    const bool headWasComplete = received[index].contains("\r\n\r\n");
                    received[index] += socket->readAll();
                    if (!headWasComplete && received[index].contains("\r\n\r\n"))
                        socket->write("HTTP/1.1 204 No Content\r\nContent-Length: 0\r\n\r\n");
                });
            }
        });
    }

    // One entry per connection, in the order they were accepted; a second request on a new
    // connection therefore shows up as a further entry.
    QList<QByteArray> received;
};

// The request line, then the header names as sent, lower case; a body (any
// bytes after the head) at the end, marked.
QList<QByteArray> requestParts(const QByteArray& raw)
{
    const qsizetype headEnd = raw.indexOf("\r\n\r\n");
    // Returned as a single entry so that a failed comparison prints the bytes that did arrive.
    if (headEnd < 0)
        return {"incomplete: " + raw};
    // Splitting at '\n' leaves a '\r' at the line ends, which trimmed() removes below. "POST /
    // HTTP/1.1\r\nHost: a" becomes "POST / HTTP/1.1" and "host".
    QList<QByteArray> lines = raw.left(headEnd).split('\n');
    QList<QByteArray> parts{lines.takeFirst().trimmed()};
    for (const QByteArray& line : lines)
        parts.append(line.left(line.indexOf(':')).trimmed().toLower());
    // The separator is four bytes long, so anything beyond headEnd + 4 is body.
    if (raw.size() > headEnd + 4)
        parts.append("body: " + raw.mid(headEnd + 4));
    return parts;
}

// Nothing but the method, the address, the token and what HTTP needs: no
// language, agent, encodings or connection wishes of the network layer.
TEST_F(CameraActionRunnerTest, TheRequestCarriesNoHeaderButHostTokenAndAPostsLength)
{
    // Stands in for the usual test server because the check needs the bytes exactly as sent,
    // including their order and anything after the head.
    RawReceiver receiver;
    ASSERT_TRUE(receiver.listen(QHostAddress::LocalHost));
    const QString base = QStringLiteral("http://127.0.0.1:%1").arg(receiver.serverPort());
    struct Case {
        const char* name;
        CameraAction sent;
        QList<QByteArray> expected;
    };
    // The lists are compared in order, so they fix the sequence of the headers as well as their
    // names. The last case has no path at all and must still ask for "/".
    const Case cases[] = {
        {"POST with a token",
         action(base + QStringLiteral("/hook?tor=auf"), CameraAction::Method::post, QStringLiteral(" abc ")),
         {"POST /hook?tor=auf HTTP/1.1", "host", "authorization", "content-length"}},
        {"GET without a token",
         action(base + QStringLiteral("/licht"), CameraAction::Method::get),
         {"GET /licht HTTP/1.1", "host"}},
        {"POST without a token, no path",
         action(base, CameraAction::Method::post),
         {"POST / HTTP/1.1", "host", "content-length"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The receiver lives through the whole loop, so its current size is the index that the
        // next connection will get.
        const qsizetype index = receiver.received.size();
        ASSERT_EQ(run(c.sent), Result(204));
        ASSERT_EQ(receiver.received.size(), index + 1) << "one connection per request";
        // Time for anything that would follow the head.
        TestEventLoop::spin(300);
        const QByteArray raw = receiver.received[index];
        EXPECT_EQ(requestParts(raw), c.expected) << raw.toStdString();
        // The port belongs in the Host value because it is not the default port of HTTP.
        EXPECT_TRUE(
            raw.contains("\r\nHost: " + QByteArray::number(receiver.serverPort()).prepend("127.0.0.1:") + "\r\n"))
            << raw.toStdString();
        // A POST without a body still states its length as 0; a GET sends no length, which the
        // expected lists above show.
        if (c.sent.method == CameraAction::Method::post) {
            EXPECT_TRUE(raw.contains("\r\nContent-Length: 0\r\n")) << raw.toStdString();
        }
        if (!c.sent.bearerToken.trimmed().isEmpty()) {
            EXPECT_TRUE(raw.contains("\r\nAuthorization: Bearer abc\r\n")) << raw.toStdString();
        }
    }
}

TEST_F(CameraActionRunnerTest, RefusesUnusableAddressesBeforeAskingTheRouter)
{
    // Two foreign schemes, one address without a host, one of blanks and one plain text without a
    // scheme: all of them end in the same invalidURL error.
    for (const char* address : {"ftp://127.0.0.1/file", "http://", "   ", "nur text", "file:///etc/passwd"}) {
        SCOPED_TRACE(address);
        EXPECT_EQ(run(action(QString::fromLatin1(address))), CameraActionError::invalidURL());
    }
    // Checked after the loop, so it covers the five addresses together: none of them got as far as
    // a route lookup.
    EXPECT_TRUE(router.webhookLookups.isEmpty());
    EXPECT_EQ(CameraActionError::invalidURL().errorDescription(), QStringLiteral("Ungültige Webhook-URL."));
}

TEST_F(CameraActionRunnerTest, TokenWithALineBreakInsideIsNeverSent)
{
    // The route would answer 204, so a request that slipped through would show up as a success
    // too.
    target->route("POST", "/hook", TestResponse::empty(204));
    // Trimming works on the ends and leaves an inner line break in place. Written into the header
    // as it is, this token would end the Authorization line and add "X-Extra: 1" as a header of
    // its own.
    const Result result = *run(action(url("/hook"), CameraAction::Method::post, QStringLiteral("abc\r\nX-Extra: 1")));
    EXPECT_EQ(result, CameraActionError::invalidToken());
    EXPECT_TRUE(target->requests().isEmpty());
}

TEST_F(CameraActionRunnerTest, RouteThatRefusesTheWebhookReportsTunnelText)
{
    // An empty optional is the router's way of saying that there is no way to the target. The
    // target itself is reachable, so a runner that ignored the router would get its 204.
    router.webhookAnswer = [](const QUrl&) { return std::optional<WebhookRoute>(); };
    target->route("POST", "/hook", TestResponse::empty(204));

    const Result result = *run(action(url("/hook")));
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().kind(), CameraActionError::Kind::tunnelUnreachable);
    EXPECT_EQ(result.error().errorDescription(), QStringLiteral("Button unterwegs nicht erreichbar."));
    EXPECT_TRUE(target->requests().isEmpty());
}

TEST_F(CameraActionRunnerTest, TransportFailuresNameTheHostButNeverTheAddress)
{
    target->route("POST", "/slow?token=" + secret.toUtf8(), TestResponse::never());
    // Listening for a moment lets the system pick a free port; after close() nobody listens there,
    // so a connection to it is refused.
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
    const quint16 closedPort = closed.serverPort();
    closed.close();

    struct Case {
        const char* name;
        QString address;
        Transport expected;
    };
    const Case cases[] = {
        {"time-out", url("/slow?token=" + secret), Transport::timedOut},
        {"refused", QStringLiteral("http://127.0.0.1:%1/hook?token=%2").arg(closedPort).arg(secret),
         Transport::connectionRefused},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Takes 300 ms instead of the 5 s that run() uses by default, since the time-out case has
        // to wait for its whole limit.
        const Result result = *run(action(c.address, CameraAction::Method::post, secret), 300ms);
        ASSERT_FALSE(result.ok());
        // The error carries the kind of failure and the bare host. Path, query and token have no
        // place in it, which keeps them out of any text made from it.
        EXPECT_EQ(result.error(), CameraActionError::transportFailure(c.expected, QStringLiteral("127.0.0.1")));
        const QString text = result.error().errorDescription();
        EXPECT_TRUE(text.contains(QStringLiteral("127.0.0.1"))) << text.toStdString();
        EXPECT_FALSE(text.contains(secret)) << text.toStdString();
        EXPECT_FALSE(text.contains(QStringLiteral("/hook"))) << text.toStdString();
    }
}

TEST_F(CameraActionRunnerTest, StatusTextsAreGerman)
{
    // EventRuleServiceTests expects this same sentence behind its log prefix, so a new wording has
    // to be changed in both places.
    EXPECT_EQ(CameraActionError::httpStatus(500).errorDescription(),
              QStringLiteral("Server antwortete mit Status 500."));
    EXPECT_EQ(CameraActionError::badResponse().errorDescription(), QStringLiteral("Server antwortete unerwartet."));
    // What went wrong first, the host last: a line cut short keeps it.
    struct Case {
        Transport transport;
        const char* text;
    };
    const Case cases[] = {
        {Transport::timedOut, "Keine Antwort von tor.example."},
        {Transport::connectionRefused, "Verbindung abgelehnt von tor.example."},
        {Transport::hostNotFound, "Server nicht gefunden: tor.example."},
        {Transport::certificateRefused, "Zertifikat abgelehnt: tor.example."},
        {Transport::other, "Verbindung fehlgeschlagen: tor.example."},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CameraActionError::transportFailure(c.transport, QStringLiteral("tor.example")).errorDescription(),
                  QString::fromUtf8(c.text));
    }
}

TEST_F(CameraActionRunnerTest, DestroyedContextHearsNothingAndEndsTheRequest)
{
    target->route("POST", "/slow", TestResponse::never());
    bool called = false;
    auto owner = std::make_unique<QObject>();
    // Calls trigger() directly because run() uses the fixture's own context and waits for an
    // answer, while here the context must die before one comes.
    actions.trigger(
        action(url("/slow")), owner.get(), [&](Result) { called = true; }, 5s);
    // Waits until the request has reached the server, so the owner is destroyed while the answer
    // is still outstanding and not before anything was sent.
    ASSERT_TRUE(TestEventLoop::waitUntil([&] { return !target->requests().isEmpty(); }));
    owner.reset();
    // 100 ms lies far below the 5 s limit, so the time-out cannot be what ends this request.
    TestEventLoop::spin(100);
    EXPECT_FALSE(called);
}

// A request that the router sends to a local forward still has the
// certificate checked against the webhook's own host name.
class ForwardedWebhookTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        TestEventLoop::ensureApplication();
        QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
        // Makes the test authority known before the first connection. The default configuration
        // belongs to the whole process, so the added certificate stays in place for tests that run
        // later.
        configuration.addCaCertificate(authority().certificate());
        QSslConfiguration::setDefaultConfiguration(configuration);
    }

    static const TestCertificateAuthority& authority()
    {
        // Created on first use and then shared: the trusted certificate and the server's own one
        // must come from the same authority, or the handshake would fail for the wrong reason.
        static const TestCertificateAuthority ca = TestCertificateAuthority::generate();
        return ca;
    }

    void SetUp() override
    {
        ASSERT_TRUE(forward.listen());
        forward.route("POST", "/hook", TestResponse::empty(204));
        plain->route("POST", "/hook", TestResponse::empty(204));
        ASSERT_TRUE(plain->listen());
    }

    Result runThroughForward(const QString& address, const QString& forwardAddress, const QString& originalHost)
    {
        // Captures by value because the router keeps this function after the call has returned.
        // Whatever address is asked for, the answer is the given forward together with the host to
        // check against.
        router.webhookAnswer = [=](const QUrl&) {
            return std::optional(WebhookRoute{QUrl(forwardAddress), originalHost});
        };
        std::optional<Result> result;
        actions.trigger(
            action(address), &context, [&](Result r) { result = r; }, 5s);
        TestEventLoop::waitUntil([&] { return result.has_value(); });
        // badResponse replaces a missing answer; no test here expects it, so a callback that never
        // ran makes the comparison fail.
        return result.value_or(CameraActionError::badResponse());
    }

    // Valid for localhost and 127.0.0.1 only.
    ConsoleTestServer forward{authority().issue(QStringLiteral("localhost"))};
    std::unique_ptr<ConsoleTestServer> plain = ConsoleTestServer::plainHttp();
    FakeConnectionRouter router;
    CameraActionRunner actions{router};
    QObject context;
};

TEST_F(ForwardedWebhookTest, CertificateMustFitTheWebhooksOwnHost)
{
    const QString forwardAddress = QStringLiteral("https://127.0.0.1:%1/hook").arg(forward.port());

    EXPECT_EQ(
        runThroughForward(QStringLiteral("https://localhost:8443/hook"), forwardAddress, QStringLiteral("localhost")),
        Result(204));

    // Same forward and same certificate, but the webhook now belongs to garage.example. The
    // certificate is issued for localhost, so it is refused, and the error names the webhook's
    // host and not 127.0.0.1.
    const Result other = runThroughForward(QStringLiteral("https://garage.example/hook"), forwardAddress,
                                           QStringLiteral("garage.example"));
    EXPECT_EQ(other,
              CameraActionError::transportFailure(Transport::certificateRefused, QStringLiteral("garage.example")));
    // Still one request after two runs: the refused handshake ended before any HTTP was sent.
    ASSERT_EQ(forward.requestsTo("/hook").size(), 1);
    QList<QByteArray> names;
    for (const auto& header : forward.requestsTo("/hook").first().headers)
        names.append(header.first.toLower());
    EXPECT_EQ(names, (QList<QByteArray>{"host", "content-length"})) << "nothing more through the forward";
}

TEST_F(ForwardedWebhookTest, PlainHttpThroughAForwardNeedsNoCertificate)
{
    // Names under .example do not resolve, so a 204 shows that the request really went to the
    // forward.
    const QString forwardAddress = QStringLiteral("http://%1/hook").arg(plain->address());
    EXPECT_EQ(runThroughForward(QStringLiteral("http://garage.example/hook"), forwardAddress,
                                QStringLiteral("garage.example")),
              Result(204));
}

} // namespace
