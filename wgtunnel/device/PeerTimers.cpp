/*
 * Keeps five optional deadlines: events set or clear them, and expire clears those that have
 * passed and returns the actions for the owner to carry out. Nothing here sends or sleeps, so the
 * owner must call expire again by nextDeadline and report what it then sends through the event
 * methods. A retried handshake, for example, gets its next deadline only from handshakeInitiated.
 */
#include "device/PeerTimers.h"

#include <algorithm>

namespace wg {

PeerTimers::PeerTimers(std::function<Time()> jitter)
    : jitter_(std::move(jitter))
{
}

PeerTimers::Time PeerTimers::jitter() const
{
    if (!jitter_)
        return Time{0};
    return std::clamp(jitter_(), Time{0}, maxJitter - Time{1});
}

void PeerTimers::dataSent(Time now)
{
    // Only the first unanswered packet arms it, so steady sending cannot push the deadline back:
    // it stays 10 + 5 s plus jitter after that packet.
    if (!newHandshake_)
        newHandshake_ = now + keepaliveTimeout + rekeyTimeout + jitter();
}

void PeerTimers::dataReceived(Time now)
{
    // Data at 0 s and 3 s gives a keepalive at 10 s and, through the flag, another at 20 s.
    if (!sendKeepalive_)
        sendKeepalive_ = now + keepaliveTimeout;
    else
        needAnotherKeepalive_ = true;
}

void PeerTimers::anyAuthenticatedPacketSent()
{
    sendKeepalive_.reset();
}

void PeerTimers::anyAuthenticatedPacketReceived()
{
    newHandshake_.reset();
}

void PeerTimers::anyAuthenticatedPacketTraversal(Time now, int persistentKeepaliveSeconds)
{
    if (persistentKeepaliveSeconds > 0)
        persistentKeepalive_ = now + std::chrono::seconds(persistentKeepaliveSeconds);
}

void PeerTimers::handshakeInitiated(Time now)
{
    retransmitHandshake_ = now + rekeyTimeout + jitter();
}

void PeerTimers::handshakeComplete()
{
    retransmitHandshake_.reset();
    attempts_ = 0;
}

void PeerTimers::sessionDerived(Time now)
{
    zeroKeyMaterial_ = now + 3 * rejectAfterTime;
}

void PeerTimers::stop()
{
    retransmitHandshake_.reset();
    sendKeepalive_.reset();
    newHandshake_.reset();
    zeroKeyMaterial_.reset();
    persistentKeepalive_.reset();
    needAnotherKeepalive_ = false;
    attempts_ = 0;
}

std::vector<PeerTimers::Action> PeerTimers::expire(Time now, int persistentKeepaliveSeconds)
{
    std::vector<Action> actions;
    auto due = [now](std::optional<Time>& t) {
        if (t && *t <= now) {
            t.reset();
            return true;
        }
        return false;
    };
    if (due(retransmitHandshake_)) {
        // The limit is 90 / 5 = 18, and retries go out while attempts_ is 0 to 18.
        if (attempts_ > maxHandshakeAttempts) {
            actions.push_back(Action::GiveUp);
            // Cleared before the keepalive check below, so GiveUp and SendKeepalive never come
            // from one call.
            sendKeepalive_.reset();
            if (!zeroKeyMaterial_)
                zeroKeyMaterial_ = now + 3 * rejectAfterTime;
        } else {
            ++attempts_;
            actions.push_back(Action::RetryHandshake);
        }
    }
    if (due(sendKeepalive_)) {
        actions.push_back(Action::SendKeepalive);
        if (needAnotherKeepalive_) {
            needAnotherKeepalive_ = false;
            sendKeepalive_ = now + keepaliveTimeout;
        }
    }
    if (due(newHandshake_))
        actions.push_back(Action::NewHandshake);
    if (due(zeroKeyMaterial_))
        actions.push_back(Action::ZeroKeys);
    // due runs first, so a deadline left over after the interval was set to 0 is cleared without
    // an action.
    if (due(persistentKeepalive_) && persistentKeepaliveSeconds > 0)
        actions.push_back(Action::PersistentKeepalive);
    return actions;
}

std::optional<PeerTimers::Time> PeerTimers::nextDeadline() const
{
    std::optional<Time> next;
    for (const auto& t : {retransmitHandshake_, sendKeepalive_, newHandshake_, zeroKeyMaterial_, persistentKeepalive_})
        if (t && (!next || *t < *next))
            next = t;
    return next;
}

} // namespace wg
