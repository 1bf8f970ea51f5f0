#pragma once

#include "AppCore/Date.h"

#include <QByteArrayView>
#include <QList>
#include <QString>

#include <optional>

// One status report of the tunnel library.
struct TunnelStatus {
    struct Peer {
        QString endpoint;
        // Seconds since 1970 of the last completed handshake; 0 for none.
        qint64 lastHandshakeUnix = 0;
        // Seconds since that handshake; the library says -1 for none, an
        // absent value reads as 0.
        qint64 handshakeAgeSeconds = 0;
        qint64 rxBytes = 0;
        qint64 txBytes = 0;

        bool operator==(const Peer&) const = default;
    };

    bool up = false;
    QList<Peer> peers;
    // The library's text when gathering the status failed.
    std::optional<QString> error;

    bool operator==(const TunnelStatus&) const = default;

    // No tunnel running; also what an unreadable reply gives.
    static TunnelStatus stopped() { return {}; }

    // Reads the status reply; never fails (an unreadable reply as a whole
    // gives `stopped()`).
    static TunnelStatus decode(QByteArrayView reply);

    // All peers' received bytes together.
    qint64 rxBytes() const;
    // The latest completed handshake of any peer; none when no peer has one.
    std::optional<Date> lastHandshake() const;
};
