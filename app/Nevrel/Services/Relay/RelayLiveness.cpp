#include "Services/Relay/RelayLiveness.h"

RelayLiveness::Verdict RelayLiveness::check(qint64 nowMs, std::optional<qint64> openedAtMs,
                                            std::optional<qint64> lastPingAtMs, Limits limits)
{
    if (lastPingAtMs) {
        return nowMs - *lastPingAtMs > limits.serverPingMs ? Verdict::serverPingTimeout : Verdict::alive;
    }
    if (openedAtMs && nowMs - *openedAtMs > limits.handshakeConfirmMs) {
        return Verdict::handshakeNotConfirmed;
    }
    return Verdict::alive;
}
