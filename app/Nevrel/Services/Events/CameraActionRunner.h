#pragma once

#include "Services/Events/CameraActionError.h"

#include <QObject>

#include <chrono>
#include <functional>
#include <variant>

class ConnectionRouter;
struct CameraAction;

// Sends the HTTP request of a camera action: a popup button, or the webhook
// of an event rule. The only place where the application calls webhook
// targets that the user configured.
//
// Each request goes on a connection of its own, stores nothing (no cache,
// no cookies) and never follows a redirect: a redirect answer is itself the
// result. Away from home the connection router may
// send the request to a local forward into the tunnel; the server's
// certificate is then still checked against the webhook's own host name.
// Use from the main thread.
class CameraActionRunner : public QObject {
    Q_OBJECT
public:
    explicit CameraActionRunner(ConnectionRouter& router, QObject* parent = nullptr);

    static constexpr std::chrono::milliseconds requestTimeout{10'000};

    // The HTTP status (200...299) or why there is none.
    class Result {
    public:
        Result(int status)
            : m_outcome(status)
        {
        }
        Result(CameraActionError error)
            : m_outcome(std::move(error))
        {
        }

        bool ok() const { return m_outcome.index() == 0; }
        // Only valid when ok().
        int status() const { return std::get<0>(m_outcome); }
        // Only valid when !ok().
        const CameraActionError& error() const { return std::get<1>(m_outcome); }

        bool operator==(const Result&) const = default;

    private:
        std::variant<int, CameraActionError> m_outcome;
    };

    using Completion = std::function<void(Result)>;

    // Sends the action's request: its method, no body, and an
    // "Authorization: Bearer" header when the trimmed token is not empty;
    // no other header but what HTTP needs ("Host", a POST's length).
    // `done` runs exactly once, later, on the main thread, unless `context`
    // is destroyed first, which also aborts the request.
    void trigger(const CameraAction& action, QObject* context, Completion done,
                 std::chrono::milliseconds timeout = requestTimeout);

private:
    ConnectionRouter& m_router;
};
