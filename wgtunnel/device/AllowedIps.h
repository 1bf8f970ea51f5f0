#pragma once

#include "wgconf/IpAddress.h"

#include <cstdint>
#include <vector>

namespace wg {

// Which peer owns which addresses: the longest matching prefix wins; a prefix
// belongs to one peer at a time (inserting it again moves it).
class AllowedIps {
public:
    using PeerId = std::uint64_t;
    static constexpr PeerId none = 0;

    void insert(const IpPrefix& prefix, PeerId peer);
    void removePeer(PeerId peer);
    void clear() { entries_.clear(); }
    // The peer for a destination or source address given as raw bytes
    // (4 or 16), or none.
    PeerId lookup(const std::uint8_t* address, std::size_t size) const;
    PeerId lookup(const IpAddress& address) const;
    std::vector<IpPrefix> prefixesOf(PeerId peer) const;

private:
    struct Entry {
        IpPrefix prefix; // masked
        PeerId peer;
    };
    std::vector<Entry> entries_; // longest prefixes first
};

} // namespace wg
