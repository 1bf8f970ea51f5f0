/*
 * Turns one raw DNS query into a response by copying its question and appending a record for each
 * matching address. It keeps no state and opens no socket: the caller receives the datagram,
 * passes the records and sends the result.
 */
#include "TestDnsServer.h"

#include <cctype>

namespace wg::test {

std::optional<std::vector<std::uint8_t>> TestDnsServer::respond(const std::vector<std::uint8_t>& q,
                                                                const Records& records)
{
    // 17 bytes are the least a question needs: 12 of header, 1 for an empty name, 4 for type and
    // class. The top bit of byte 2 marks a response.
    if (q.size() < 17 || (q[2] & 0x80) != 0)
        return std::nullopt;
    std::size_t pos = 12;
    std::string name;
    while (pos < q.size() && q[pos] != 0) {
        const std::size_t len = q[pos];
        // Labels end at 63 bytes, so this also turns away compression pointers, which start at
        // 0xc0.
        if (len > 63 || pos + 1 + len >= q.size())
            return std::nullopt;
        if (!name.empty())
            name += '.';
        for (std::size_t i = 0; i < len; ++i)
            name += static_cast<char>(std::tolower(q[pos + 1 + i]));
        pos += 1 + len;
    }
    // The name's zero byte plus two bytes each of type and class.
    const std::size_t questionEnd = pos + 5;
    if (questionEnd > q.size())
        return std::nullopt;
    const int type = q[pos + 1] << 8 | q[pos + 2];

    std::vector<std::uint8_t> r;
    r.reserve(questionEnd + 64);
    r.insert(r.end(), q.data(), q.data() + questionEnd);
    r.at(2) = static_cast<std::uint8_t>(0x84 | (q.at(2) & 0x01)); // response, authoritative, RD copied
    r.at(3) = 0x80; // recursion available
    const auto [from, to] = records.equal_range(name);
    int count = 0;
    for (auto it = from; it != to; ++it) {
        const auto& data = it->second;
        if ((type == 1 && data.size() != 4) || (type == 28 && data.size() != 16))
            continue;
        // 0xc0, 12 points back to the name at offset 12; class 1, 60 seconds to live.
        const std::uint8_t rr[] = {0xc0, 12, 0, static_cast<std::uint8_t>(type),       0, 1, 0, 0,
                                   0,    60, 0, static_cast<std::uint8_t>(data.size())};
        r.insert(r.end(), rr, rr + sizeof rr);
        r.insert(r.end(), data.begin(), data.end());
        ++count;
    }
    // Judged by name, not by type: a known name without an address of the wanted kind gets an
    // empty answer without error.
    if (from == to)
        r.at(3) |= 3; // no such name
    r.at(6) = 0;
    r.at(7) = static_cast<std::uint8_t>(count);
    // Only the question was copied, so the query's counts for further sections must not survive.
    r.at(8) = r.at(9) = r.at(10) = r.at(11) = 0;
    return r;
}

} // namespace wg::test
