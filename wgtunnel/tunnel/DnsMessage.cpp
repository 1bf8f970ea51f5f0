/*
 * Encodes DNS queries with one question and decodes the matching answers. query() writes header,
 * labels, type and class; parseAnswer() first checks that a message answers exactly that question,
 * then walks the answer records and collects addresses, following CNAMEs. Reading goes through
 * Reader, which checks bounds and moves a position along. A malformed or foreign message yields
 * nullopt, while a server's error is a valid Answer with its rcode set.
 */
#include "tunnel/DnsMessage.h"

#include <algorithm>
#include <array>

namespace wg {
namespace {

// Changes ASCII letters only, independent of the locale, as DNS compares names.
std::string lowerAscii(std::string_view text)
{
    std::string out(text);
    for (auto& c : out) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

// The name without a final dot, lower-cased for comparing.
std::string canonicalName(std::string_view name)
{
    if (!name.empty() && name.back() == '.')
        name.remove_suffix(1);
    return lowerAscii(name);
}

// A view on the message, whose bytes must outlive it. The reading methods return false rather than
// read past the end.
class Reader {
public:
    explicit Reader(std::span<const std::uint8_t> m)
        : m_(m)
    {
    }

    bool u16(std::size_t& pos, std::uint16_t& v) const
    {
        if (pos + 2 > m_.size())
            return false;
        v = static_cast<std::uint16_t>(m_[pos] << 8 | m_[pos + 1]);
        pos += 2;
        return true;
    }

    // A possibly compressed name, as dotted text in lower case.
    bool name(std::size_t& pos, std::string& out) const
    {
        out.clear();
        // `p` follows the compression pointers while `pos` is set just once: behind the final
        // zero, or behind the first pointer if there is one. The caller thus continues after the
        // name as it stands in the record.
        std::size_t p = pos;
        bool jumped = false;
        int hops = 0;
        for (;;) {
            if (p >= m_.size())
                return false;
            const std::uint8_t len = m_[p];
            if (len == 0) {
                if (!jumped)
                    pos = p + 1;
                return true;
            }
            if ((len & 0xc0) == 0xc0) {
                // The hop limit ends pointers that lead back to themselves.
                if (p + 1 >= m_.size() || ++hops > 32)
                    return false;
                if (!jumped)
                    pos = p + 2;
                jumped = true;
                // The lower 14 bits are an offset from the start of the message: 0xc0 0x0c gives
                // 12, the first byte after the header.
                p = static_cast<std::size_t>((len & 0x3f) << 8 | m_[p + 1]);
                continue;
            }
            // The top bits 01 and 10 mark neither a plain label nor a pointer.
            if ((len & 0xc0) != 0 || p + 1 + len > m_.size())
                return false;
            if (!out.empty())
                out.push_back('.');
            out.append(reinterpret_cast<const char*>(m_.data() + p + 1), len);
            if (out.size() > 255)
                return false;
            p += 1 + len;
        }
    }

    std::size_t size() const { return m_.size(); }
    // Does no check of its own; the caller must have verified the range.
    const std::uint8_t* at(std::size_t pos) const { return m_.data() + pos; }

private:
    std::span<const std::uint8_t> m_;
};

constexpr std::uint16_t classIn = 1;
constexpr std::uint16_t typeCname = 5;

} // namespace

std::optional<std::vector<std::uint8_t>> DnsMessage::query(std::uint16_t id, std::string_view name, Type type)
{
    if (!name.empty() && name.back() == '.')
        name.remove_suffix(1);
    // In the message a name takes two bytes more than its text, so 253 characters fill the limit
    // of 255: "a.de" becomes 1 a 2 d e 0, six bytes for four characters.
    if (name.empty() || name.size() > 253)
        return std::nullopt;
    std::vector<std::uint8_t> m = {
        static_cast<std::uint8_t>(id >> 8),
        static_cast<std::uint8_t>(id),
        0x01,
        0x00, // recursion desired
        0,
        1,
        0,
        0,
        0,
        0,
        0,
        0,
    };
    std::size_t start = 0;
    // For "a.de" the labels are 0 to 1 and 2 to 4, then start = 5 ends the loop. The <= lets
    // "a..b" or a remaining final dot reach the check for an empty label.
    while (start <= name.size()) {
        const std::size_t dot = std::min(name.find('.', start), name.size());
        const std::size_t len = dot - start;
        if (len == 0 || len > 63)
            return std::nullopt;
        m.push_back(static_cast<std::uint8_t>(len));
        m.insert(m.end(), name.begin() + static_cast<std::ptrdiff_t>(start),
                 name.begin() + static_cast<std::ptrdiff_t>(dot));
        start = dot + 1;
    }
    m.push_back(0);
    const auto t = static_cast<std::uint16_t>(type);
    m.push_back(static_cast<std::uint8_t>(t >> 8));
    m.push_back(static_cast<std::uint8_t>(t));
    m.push_back(0);
    m.push_back(classIn);
    return m;
}

std::optional<DnsMessage::Answer> DnsMessage::parseAnswer(std::span<const std::uint8_t> message, std::uint16_t id,
                                                          std::string_view name, Type type)
{
    const Reader r(message);
    std::size_t pos = 0;
    std::uint16_t gotId, flags, qd, an, ns, ar;
    if (!r.u16(pos, gotId) || !r.u16(pos, flags) || !r.u16(pos, qd) || !r.u16(pos, an) || !r.u16(pos, ns) ||
        !r.u16(pos, ar))
        return std::nullopt;
    // The top flag bit marks a response, so a query echoed back is refused.
    if (gotId != id || (flags & 0x8000) == 0 || qd != 1)
        return std::nullopt;
    std::string qname;
    std::uint16_t qtype, qclass;
    if (!r.name(pos, qname) || !r.u16(pos, qtype) || !r.u16(pos, qclass))
        return std::nullopt;
    const std::string asked = canonicalName(name);
    if (canonicalName(qname) != asked || qtype != static_cast<std::uint16_t>(type) || qclass != classIn)
        return std::nullopt;

    Answer answer;
    // Flags of 0x8183 give rcode 3 and truncated false.
    answer.rcode = flags & 0x000f;
    answer.truncated = (flags & 0x0200) != 0;
    std::vector<std::string> owners{asked};
    for (std::uint16_t i = 0; i < an; ++i) {
        std::string owner;
        std::uint16_t rtype, rclass, rdlen, ttlHigh, ttlLow;
        if (!r.name(pos, owner) || !r.u16(pos, rtype) || !r.u16(pos, rclass) || !r.u16(pos, ttlHigh) ||
            !r.u16(pos, ttlLow) || !r.u16(pos, rdlen) || pos + rdlen > r.size())
            return std::nullopt;
        const std::size_t rdata = pos;
        // Moved to the next record at once, so that skipped records and unknown types need no
        // further handling.
        pos += rdlen;
        if (rclass != classIn)
            continue;
        owner = canonicalName(owner);
        if (std::find(owners.begin(), owners.end(), owner) == owners.end())
            continue;
        if (rtype == typeCname) {
            // Read from a copy of the position through the whole message, because the target may
            // be compressed and point outside its own record.
            std::size_t p = rdata;
            std::string target;
            if (!r.name(p, target))
                return std::nullopt;
            owners.push_back(canonicalName(target));
        } else if (rtype == static_cast<std::uint16_t>(Type::A) && type == Type::A && rdlen == 4) {
            // The length test above covers the four bytes copied, and the earlier check of rdlen
            // keeps them inside the message.
            std::array<std::uint8_t, 4> bytes;
            std::copy_n(r.at(rdata), 4, bytes.begin());
            answer.addresses.push_back(IpAddress::v4(bytes));
        } else if (rtype == static_cast<std::uint16_t>(Type::AAAA) && type == Type::AAAA && rdlen == 16) {
            std::array<std::uint8_t, 16> bytes;
            std::copy_n(r.at(rdata), 16, bytes.begin());
            answer.addresses.push_back(IpAddress::v6(bytes));
        }
    }
    // May hold no addresses, for instance when the name exists without this type; the caller
    // decides by rcode.
    return answer;
}

} // namespace wg
