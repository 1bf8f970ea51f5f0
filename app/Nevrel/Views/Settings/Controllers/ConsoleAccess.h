#pragma once

#include <QObject>
#include <QString>

#include <functional>
#include <optional>

// What the general tab needs of the console session and the connection
// router: the session's last error, a reconnect, whether the route is
// decided, the API host on the current route and a keyless certificate
// probe. Tests put a scripted one in its place.
class ConsoleAccess : public QObject {
    Q_OBJECT
public:
    using HostCompletion = std::function<void(std::optional<QString> host)>;
    // The fingerprint, or the German description of the failure.
    struct ProbeResult {
        std::optional<QString> fingerprint;
        QString error;
    };
    using ProbeCompletion = std::function<void(ProbeResult result)>;

    using QObject::QObject;
    ~ConsoleAccess() override = default;

    virtual std::optional<QString> lastError() const = 0;
    virtual void reconnect() = 0;
    virtual bool isRouteSettled() const = 0;
    // Completes later, while `context` exists.
    virtual void resolveAPIHost(const QString& configuredHost, QObject* context, HostCompletion done) = 0;
    // Completes later, while `context` exists.
    virtual void probeFingerprint(const QString& host, QObject* context, ProbeCompletion done) = 0;

signals:
    // The last error or the route's settled state changed.
    void changed();
};
