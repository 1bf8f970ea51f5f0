#pragma once

#include "wgconf/IpAddress.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace wg {

// The two kinds of DNS message the tunnel's lookups use: a recursive query
// for the A or AAAA records of one name, and the server's answer to it.
class DnsMessage {
public:
    enum class Type : std::uint16_t { A = 1, AAAA = 28 };

    struct Answer {
        int rcode = 0; // 0: no error, 3: no such name
        bool truncated = false;
        std::vector<IpAddress> addresses; // of the asked type, in answer order
    };

    // The query, or nothing when the name cannot be written as a DNS name
    // (empty labels, labels over 63 bytes, names over 253 bytes).
    static std::optional<std::vector<std::uint8_t>> query(std::uint16_t id, std::string_view name, Type type);

    // Reads an answer to the query with this id, name and type. Nothing when
    // the message is not such an answer (other id, other question, not a
    // response, malformed). Addresses count only when their record's owner
    // is the name asked or a name that a CNAME of the answer leads to.
    static std::optional<Answer> parseAnswer(std::span<const std::uint8_t> message, std::uint16_t id,
                                             std::string_view name, Type type);
};

} // namespace wg
