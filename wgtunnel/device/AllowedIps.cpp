/*
 * Finds the peer for an IP address by longest prefix match over a flat list. Inserting clears host
 * bits and keeps longer prefixes ahead of shorter ones, so a lookup can return the first entry
 * that matches. Removing a peer keeps that order.
 */
#include "device/AllowedIps.h"

#include <algorithm>
#include <cstring>

namespace wg {

void AllowedIps::insert(const IpPrefix& prefix, PeerId peer)
{
    const IpPrefix masked = prefix.masked();
    auto same = std::find_if(entries_.begin(), entries_.end(), [&](const Entry& e) { return e.prefix == masked; });
    if (same != entries_.end()) {
        // A prefix has one owner: inserting it again moves it to the new peer.
        same->peer = peer;
        return;
    }
    auto at =
        std::find_if(entries_.begin(), entries_.end(), [&](const Entry& e) { return e.prefix.bits() < masked.bits(); });
    entries_.insert(at, Entry{masked, peer});
}

void AllowedIps::removePeer(PeerId peer)
{
    std::erase_if(entries_, [peer](const Entry& e) { return e.peer == peer; });
}

AllowedIps::PeerId AllowedIps::lookup(const std::uint8_t* address, std::size_t size) const
{
    for (const Entry& e : entries_) {
        const IpAddress& p = e.prefix.address();
        if (p.size() != size)
            continue;
        int bits = e.prefix.bits();
        bool match = true;
        // A /20 takes rounds with 20, 12 and 4 bits left, the last with mask 0xf0. A /0 takes none
        // and matches every address of its size.
        for (std::size_t i = 0; bits > 0; ++i, bits -= 8) {
            const auto mask = static_cast<std::uint8_t>(bits >= 8 ? 0xff : 0xff << (8 - bits));
            if ((address[i] & mask) != p.data()[i]) {
                match = false;
                break;
            }
        }
        if (match)
            return e.peer;
    }
    return none;
}

AllowedIps::PeerId AllowedIps::lookup(const IpAddress& address) const
{
    const IpAddress a = address.unmapped();
    return lookup(a.data(), a.size());
}

std::vector<IpPrefix> AllowedIps::prefixesOf(PeerId peer) const
{
    std::vector<IpPrefix> out;
    for (const Entry& e : entries_)
        if (e.peer == peer)
            out.push_back(e.prefix);
    return out;
}

} // namespace wg
