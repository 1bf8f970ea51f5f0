/*
 * Samples lwIP's send state for connections to one remote port and sums up what held them back.
 * The constructor's thread calls sample() until stop() joins it and turns the sums into means,
 * which text() prints. f_ needs no lock of its own because it is read only after the join.
 */
#include "StackSendProfile.h"

#include "tunnel/LwipCore.h"
#include "tunnel/LwipHeaders.h"

extern "C" {
#include <lwip/priv/tcp_priv.h>
}

#include <cstdio>

namespace wg::bench {

StackSendProfile::StackSendProfile(std::uint16_t remotePort, std::chrono::microseconds interval)
    : port_(remotePort)
{
    thread_ = std::thread([this, interval] {
        while (!stop_) {
            sample();
            std::this_thread::sleep_for(interval);
        }
    });
}

StackSendProfile::~StackSendProfile()
{
    stop();
}

StackSendProfile::Figures StackSendProfile::stop()
{
    stop_ = true;
    if (thread_.joinable())
        thread_.join();
    // Divides a copy, so a repeated call, such as the destructor's, yields the same figures.
    // Recoveries and timeouts stay totals.
    Figures f = f_;
    if (f.samples > 0) {
        const auto n = static_cast<double>(f.samples);
        f.bufferFull /= n;
        f.congestionHeld /= n;
        f.peerWindowHeld /= n;
        f.roomUnused /= n;
        f.inFlight /= n;
        f.queuedSegments /= n;
        f.congestionWindow /= n;
        f.peerWindow /= n;
    }
    return f;
}

void StackSendProfile::sample()
{
    LwipCore::Lock lock;
    for (const tcp_pcb* pcb = tcp_active_pcbs; pcb; pcb = pcb->next) {
        if (pcb->remote_port != port_ || pcb->state != ESTABLISHED)
            continue;
        ++f_.samples;
        // Bytes sent but not acknowledged. Unsigned subtraction survives sequence wrap: 0x100 -
        // 0xFFFFFF00 is 512.
        const std::uint32_t inFlight = pcb->snd_nxt - pcb->lastack;
        f_.inFlight += inFlight;
        f_.queuedSegments += pcb->snd_queuelen;
        f_.congestionWindow += pcb->cwnd;
        f_.peerWindow += pcb->snd_wnd;
        if (pcb->unsent) {
            // Asks whether one more full segment fits: 14000 in flight plus an mss of 1400 exceeds
            // a cwnd of 15000. If both windows are too small, cwnd gets the count; if neither is,
            // no cause is counted.
            if (inFlight + pcb->mss > pcb->cwnd)
                ++f_.congestionHeld;
            else if (inFlight + pcb->mss > pcb->snd_wnd)
                ++f_.peerWindowHeld;
        } else if (pcb->snd_buf < pcb->mss) {
            ++f_.bufferFull;
        } else {
            ++f_.roomUnused;
        }
        const bool recovering = (pcb->flags & TF_INFR) != 0;
        // Counts only the change into recovery, so one lasting several samples is one. This state
        // is not kept per connection and presumes a single match.
        if (recovering && !inRecovery_)
            ++f_.recoveries;
        inRecovery_ = recovering;
        if (pcb->nrtx > retransmits_)
            ++f_.timeouts;
        retransmits_ = pcb->nrtx;
    }
}

std::string StackSendProfile::text(const Figures& f)
{
    char line[400];
    std::snprintf(line, sizeof line,
                  "%ld samples: buffer full, all in flight %.0f %%; held by cwnd %.0f %%, by peer window %.0f %%; "
                  "room unused %.0f %%; mean in flight %.0f KiB (%.0f segments queued), cwnd %.0f KiB, peer window "
                  "%.0f KiB; %ld fast recoveries, %ld timeouts",
                  f.samples, f.bufferFull * 100, f.congestionHeld * 100, f.peerWindowHeld * 100, f.roomUnused * 100,
                  f.inFlight / 1024, f.queuedSegments, f.congestionWindow / 1024, f.peerWindow / 1024, f.recoveries,
                  f.timeouts);
    return line;
}

} // namespace wg::bench
