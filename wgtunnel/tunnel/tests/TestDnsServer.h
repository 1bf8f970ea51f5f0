#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace wg::test {

// The answering half of a tiny authoritative DNS server for the tests:
// names (lower case, without final dot) map to their addresses, 4 or 16
// bytes each; any other name gets "no such name".
class TestDnsServer {
public:
    using Records = std::multimap<std::string, std::vector<std::uint8_t>>;

    // The response to one query, or nothing for a message that is not one.
    static std::optional<std::vector<std::uint8_t>> respond(const std::vector<std::uint8_t>& query,
                                                            const Records& records);
};

} // namespace wg::test
