/*
 * Checks how a webhook exchange turns the bytes of an answer into a status or an error. The first
 * test feeds byte strings straight into readStatus; the second runs start against a local TCP peer
 * and waits for the outcome its callback stores. The client and the peer share one thread, so both
 * move forward only while events are processed.
 */
#include "Services/Events/WebhookExchange.h"

#include "TestEventLoop.h"

#include <QTcpServer>
#include <QTcpSocket>

#include <gtest/gtest.h>

#include <optional>

using namespace std::chrono_literals;

namespace {

TEST(WebhookExchangeTest, ReadsTheStatusOfTheFinalAnswer)
{
    struct Case {
        const char* name;
        QByteArray received;
        std::optional<int> status;
        bool bad;
    };
    // An empty status with bad false means more bytes are needed, as after "HTTP/1.1 20"; bad true
    // means no further bytes can help. The last case is 71,680 bytes without a line feed, which is
    // given up as bad instead of being waited on.
    const Case cases[] = {
        {"204", "HTTP/1.1 204 No Content\r\n\r\n", 204, false},
        {"status line alone is enough", "HTTP/1.1 302 Found\r\n", 302, false},
        {"without a reason", "HTTP/1.0 500\r\n", 500, false},
        {"bare line feeds", "HTTP/1.1 200 OK\nContent-Length: 0\n\n", 200, false},
        {"interim answer skipped", "HTTP/1.1 100 Continue\r\nX-A: 1\r\n\r\nHTTP/1.1 201 Created\r\n", 201, false},
        {"interim answer, rest to come", "HTTP/1.1 100 Continue\r\n\r\n", std::nullopt, false},
        {"line not complete", "HTTP/1.1 20", std::nullopt, false},
        {"nothing yet", "", std::nullopt, false},
        {"not HTTP", "SSH-2.0-OpenSSH_9.2\r\n", std::nullopt, true},
        {"status not three digits", "HTTP/1.1 20x OK\r\n", std::nullopt, true},
        {"status too long", "HTTP/1.1 2000 OK\r\n", std::nullopt, true},
        {"HTTP/2 preface", "HTTP/2 200\r\n", std::nullopt, true},
        {"endless line", QByteArray(70 * 1024, 'x'), std::nullopt, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const WebhookExchange::StatusRead read = WebhookExchange::readStatus(c.received);
        EXPECT_EQ(read.status, c.status);
        EXPECT_EQ(read.bad, c.bad);
    }
}

// A peer that answers with something else than HTTP, or closes without a
// word.
TEST(WebhookExchangeTest, AnAnswerThatIsNotHttpAndNoAnswerAtAllAreTold)
{
    TestEventLoop::ensureApplication();
    struct Case {
        const char* name;
        QByteArray answer; // empty: close at once
        CameraActionError expected;
    };
    const Case cases[] = {
        {"not HTTP", "220 mail.example ESMTP\r\n", CameraActionError::badResponse()},
        {"closed without answer", QByteArray(),
         CameraActionError::transportFailure(CameraActionError::Transport::other, QStringLiteral("hook.example"))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTcpServer peer;
        ASSERT_TRUE(peer.listen(QHostAddress::LocalHost));
        QObject::connect(&peer, &QTcpServer::newConnection, &peer, [&] {
            QTcpSocket* socket = peer.nextPendingConnection();
            // The peer reacts only once request bytes have arrived, and reads them first, because
            // closing a socket with unread data can reset the connection.
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket, answer = c.answer] {
                socket->readAll();
                if (answer.isEmpty())
                    socket->disconnectFromHost();
                else
                    socket->write(answer);
            });
        });
        WebhookExchange::Request request;
        // The URL holds the loopback address and a port picked by the system, so the
        // "hook.example" expected in the transport failure can only come from reportedHost.
        request.url = QUrl(QStringLiteral("http://127.0.0.1:%1/hook").arg(peer.serverPort()));
        request.reportedHost = QStringLiteral("hook.example");
        std::optional<WebhookExchange::Outcome> outcome;
        QObject context;
        WebhookExchange::start(request, &context, 5s, [&](WebhookExchange::Outcome o) { outcome = o; });
        ASSERT_TRUE(TestEventLoop::waitUntil([&] { return outcome.has_value(); }));
        // Asserted rather than expected, because std::get throws when the outcome holds another
        // alternative.
        ASSERT_TRUE(std::holds_alternative<CameraActionError>(*outcome));
        EXPECT_EQ(std::get<CameraActionError>(*outcome), c.expected);
    }
}

} // namespace
