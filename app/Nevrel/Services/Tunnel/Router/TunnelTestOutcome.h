#pragma once

#include <QString>

// What the tunnel test found. `detail` carries the start failure text, the
// peer endpoint or the console host, as the kind says.
struct TunnelTestOutcome {
    enum class Kind {
        startFailed, // detail: why the tunnel did not start
        noHandshake, // detail: the peer endpoint
        consoleSilent, // detail: the console host
        ok,
        otherDevice,
        noConsole,
    };
    Kind kind = Kind::noConsole;
    QString detail;

    static TunnelTestOutcome startFailed(QString message) { return {Kind::startFailed, std::move(message)}; }
    static TunnelTestOutcome noHandshake(QString endpoint) { return {Kind::noHandshake, std::move(endpoint)}; }
    static TunnelTestOutcome consoleSilent(QString host) { return {Kind::consoleSilent, std::move(host)}; }
    static TunnelTestOutcome ok() { return {Kind::ok, {}}; }
    static TunnelTestOutcome otherDevice() { return {Kind::otherDevice, {}}; }
    static TunnelTestOutcome noConsole() { return {Kind::noConsole, {}}; }

    // The German sentence the tunnel page shows.
    QString message() const;

    bool operator==(const TunnelTestOutcome&) const = default;
};
