#pragma once

#include "Services/Events/CameraActionError.h"

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QUrl>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <variant>

class QAbstractSocket;

// One webhook request over HTTP/1.1 on a connection of its own: the
// request line, "Host", the "Authorization" header when a token is given,
// a zero "Content-Length" for a POST, and nothing else. A general HTTP
// client adds headers of its own (language, agent, encodings), which tell
// the target about this computer and which the target has no use for.
//
// Only the answer's status line is read; a redirect is never followed. For
// https the certificate is checked against `verifyName` (the webhook's own
// host name when the address is a local forward into the tunnel), with the
// default certificate store. The exchange deletes itself once it has
// reported.
class WebhookExchange : public QObject {
    Q_OBJECT
public:
    enum class Method { get, post };

    // The status of the final answer, or why there is none.
    using Outcome = std::variant<int, CameraActionError>;
    using Completion = std::function<void(Outcome)>;

    struct Request {
        QUrl url; // http or https with a host
        Method method = Method::get;
        QString token; // trimmed; empty: no "Authorization"
        QString verifyName; // empty: the address's own host
        QString reportedHost; // the host named in a transport failure
    };

    // Starts the exchange; `done` runs once, on this thread's event loop,
    // unless `context` goes first, which ends the exchange without a word.
    static void start(Request request, QObject* context, std::chrono::milliseconds timeout, Completion done);

    // The bytes sent for `request`.
    static QByteArray requestBytes(const Request& request);

    // Reads the head of an answer: the status of its final status line
    // (interim 1xx answers skipped), none while more bytes are needed,
    // or `bad` when the bytes are not HTTP.
    struct StatusRead {
        std::optional<int> status;
        bool bad = false;
    };
    static StatusRead readStatus(const QByteArray& received);

private:
    WebhookExchange(Request request, QObject* context, Completion done);

    void connectSocket();
    void received();
    void failed(CameraActionError::Transport transport);
    void finish(Outcome outcome);

    Request m_request;
    QPointer<QObject> m_context;
    bool m_guarded = false;
    Completion m_done;
    QAbstractSocket* m_socket = nullptr;
    QTimer m_deadline;
    QByteArray m_received;
    bool m_finished = false;
};
