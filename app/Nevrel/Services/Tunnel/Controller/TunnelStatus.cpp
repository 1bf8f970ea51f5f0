/*
 * Turns the library's JSON reply into a status and sums up its peers. Decoding is all or nothing:
 * one unreadable field, even in the last peer, discards what was read before and gives the stopped
 * status. The two summaries are worked out from the peer list on each call, so they need no upkeep
 * when it changes.
 */
#include "Services/Tunnel/Controller/TunnelStatus.h"

#include "Services/Tunnel/Common/TunnelReplyFields.h"

#include "AppCore/JsonRead.h"

#include <algorithm>
#include <limits>

namespace {

std::optional<TunnelStatus::Peer> readPeer(const QJsonObject& o)
{
    TunnelStatus::Peer peer;
    // The chain ends at the first field that fails; the half-filled peer is then dropped.
    const bool ok = TunnelReplyFields::optionalString(o, u"endpoint", peer.endpoint) &&
                    TunnelReplyFields::optionalInteger(o, u"lastHandshakeUnix", peer.lastHandshakeUnix) &&
                    TunnelReplyFields::optionalInteger(o, u"handshakeAgeSeconds", peer.handshakeAgeSeconds) &&
                    TunnelReplyFields::optionalInteger(o, u"rxBytes", peer.rxBytes) &&
                    TunnelReplyFields::optionalInteger(o, u"txBytes", peer.txBytes);
    return ok ? std::optional(peer) : std::nullopt;
}

} // namespace

TunnelStatus TunnelStatus::decode(QByteArrayView reply)
{
    const std::optional<QJsonObject> object = JsonRead::parseObject(reply);
    if (!object) {
        return stopped();
    }
    TunnelStatus status;
    QList<QJsonObject> peers;
    if (!TunnelReplyFields::optionalBool(*object, u"up", status.up) ||
        !TunnelReplyFields::optionalObjects(*object, u"peers", peers) ||
        !TunnelReplyFields::optionalString(*object, u"error", status.error)) {
        return stopped();
    }
    for (const QJsonObject& o : std::as_const(peers)) {
        const std::optional<Peer> peer = readPeer(o);
        if (!peer) {
            return stopped();
        }
        status.peers.append(*peer);
    }
    return status;
}

qint64 TunnelStatus::rxBytes() const
{
    qint64 sum = 0;
    for (const Peer& peer : peers) {
        // Stops at the largest value instead of wrapping around.
        if (__builtin_add_overflow(sum, peer.rxBytes, &sum)) {
            // The sum overflows upwards only when a positive value is added and downwards only for
            // a negative one, so the sign picks the limit.
            return peer.rxBytes > 0 ? std::numeric_limits<qint64>::max() : std::numeric_limits<qint64>::min();
        }
    }
    return sum;
}

std::optional<Date> TunnelStatus::lastHandshake() const
{
    qint64 latest = 0;
    for (const Peer& peer : peers) {
        // Starting from 0 lets missing handshakes lose: 0, 1700000000 and 1690000000 give
        // 1700000000.
        latest = std::max(latest, peer.lastHandshakeUnix);
    }
    if (latest < 1) {
        return std::nullopt;
    }
    return Date::fromUnixSeconds(static_cast<double>(latest));
}
