#pragma once

#include <QString>

// Why a camera action's request failed. The description is shown on the
// popup button and written to the log, so it is always our own text: the
// status, the kind of transport failure and at most the target's host, never
// the address itself (its path and query may carry secrets) or the network
// layer's own message (which may quote the address). What went wrong comes
// first and the host last, so a line cut short keeps the reason.
class CameraActionError {
public:
    enum class Kind {
        httpStatus, // answered with a status outside 200...299 (redirects included)
        invalidURL, // no http or https address with a host
        invalidToken, // the bearer token holds control characters (a line break would add headers)
        badResponse, // the answer was not HTTP
        tunnelUnreachable, // the route does not allow the request
        transport, // no answer: see `transport()`
    };

    enum class Transport {
        timedOut,
        connectionRefused,
        hostNotFound,
        certificateRefused,
        other,
    };

    static CameraActionError httpStatus(int status) { return CameraActionError(Kind::httpStatus, status); }
    static CameraActionError invalidURL() { return CameraActionError(Kind::invalidURL); }
    static CameraActionError invalidToken() { return CameraActionError(Kind::invalidToken); }
    static CameraActionError badResponse() { return CameraActionError(Kind::badResponse); }
    static CameraActionError tunnelUnreachable() { return CameraActionError(Kind::tunnelUnreachable); }
    static CameraActionError transportFailure(Transport transport, const QString& host)
    {
        return CameraActionError(Kind::transport, 0, transport, host);
    }

    Kind kind() const { return m_kind; }
    // The status of an `httpStatus` error; 0 otherwise.
    int status() const { return m_status; }
    Transport transport() const { return m_transport; }
    // The target's host of a `transport` error.
    const QString& host() const { return m_host; }

    QString errorDescription() const;

    bool operator==(const CameraActionError&) const = default;

private:
    explicit CameraActionError(Kind kind, int status = 0, Transport transport = Transport::other, QString host = {})
        : m_kind(kind)
        , m_status(status)
        , m_transport(transport)
        , m_host(std::move(host))
    {
    }

    Kind m_kind;
    int m_status;
    Transport m_transport;
    QString m_host;
};
