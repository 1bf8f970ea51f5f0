#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// The application's one way into the tunnel library. Texts come back as
// copies the caller owns; the JSON replies are read with the reply
// decoders (TunnelParseResult, TunnelStatus, TunnelReresolveResult).
// The library keeps one current tunnel; callers make every call from one
// serial queue.
class TunnelLibrary {
public:
    virtual ~TunnelLibrary() = default;

    // Checks a configuration text; JSON reply. Starts nothing.
    virtual QByteArray parse(const QString& config) = 0;
    // Nothing when the tunnel now runs, else a German text fit to show.
    virtual std::optional<QString> start(const QString& config) = 0;
    virtual void stop() = 0;
    // JSON status reply.
    virtual QByteArray status() = 0;
    // The number of relayed connections closed.
    virtual int resetConnections() = 0;
    // Nothing on success, else the error text.
    virtual std::optional<QString> rebind() = 0;
    // JSON re-resolve reply.
    virtual QByteArray reresolve() = 0;
    // The bound local port, or -1 (the text then in lastError()).
    virtual int addForward(int localPort, const QString& host, int remotePort) = 0;
    virtual int addUDPForward(int localPort, const QString& ip, int remotePort) = 0;
    // 0, or -1 (the text then in lastError()).
    virtual int releaseUDPForward(int localPort) = 0;
    virtual std::optional<QString> lastError() = 0;
};
