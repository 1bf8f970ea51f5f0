#pragma once

#include <QtGlobal>

#include <optional>

// The relay confirms a connection with its first "ping" and keeps pinging
// while it is alive. One check of a socket, on clock readings in
// milliseconds; a limit counts as exceeded only when strictly more time has
// passed.
class RelayLiveness {
public:
    enum class Verdict { alive, handshakeNotConfirmed, serverPingTimeout };

    struct Limits {
        qint64 handshakeConfirmMs;
        qint64 serverPingMs;
    };

    // `openedAtMs`: when the socket reported itself open; `lastPingAtMs`:
    // when the last "ping" arrived on it. With neither, nothing is checked.
    static Verdict check(qint64 nowMs, std::optional<qint64> openedAtMs, std::optional<qint64> lastPingAtMs,
                         Limits limits);
};
