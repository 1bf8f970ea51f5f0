#include "wgconf/IpAddress.h"

#include "wgconf/Text.h"

#include <algorithm>
#include <vector>

namespace wg {

IpAddress IpAddress::v4(std::array<std::uint8_t, 4> bytes)
{
    IpAddress a;
    a.v4_ = true;
    std::copy(bytes.begin(), bytes.end(), a.bytes_.begin());
    return a;
}

IpAddress IpAddress::v6(const std::array<std::uint8_t, 16>& bytes, std::string zone)
{
    IpAddress a;
    a.v4_ = false;
    a.bytes_ = bytes;
    a.zone_ = std::move(zone);
    return a;
}

namespace {

std::optional<std::array<std::uint8_t, 4>> parseV4(std::string_view text)
{
    std::array<std::uint8_t, 4> out{};
    std::size_t part = 0;
    std::size_t i = 0;
    while (true) {
        std::size_t start = i;
        unsigned value = 0;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
            value = value * 10 + static_cast<unsigned>(text[i] - '0');
            if (value > 255)
                return std::nullopt;
            ++i;
        }
        const std::size_t len = i - start;
        if (len == 0 || (len > 1 && text[start] == '0'))
            return std::nullopt;
        out[part++] = static_cast<std::uint8_t>(value);
        if (part == 4)
            break;
        if (i >= text.size() || text[i] != '.')
            return std::nullopt;
        ++i;
    }
    if (i != text.size())
        return std::nullopt;
    return out;
}

std::optional<std::array<std::uint8_t, 16>> parseV6(std::string_view text)
{
    std::array<std::uint8_t, 16> out{};
    int ellipsis = -1; // byte index where "::" stands
    std::size_t at = 0; // bytes written
    std::size_t i = 0;
    if (text.size() >= 2 && text[0] == ':' && text[1] == ':') {
        ellipsis = 0;
        i = 2;
        if (i == text.size())
            return out;
    }
    while (i < text.size()) {
        // One group of up to four hex digits, or an IPv4 tail.
        std::size_t start = i;
        unsigned value = 0;
        while (i < text.size() && hexDigitValue(text[i]) >= 0 && i - start < 5) {
            value = value << 4 | static_cast<unsigned>(hexDigitValue(text[i]));
            ++i;
        }
        const std::size_t len = i - start;
        if (len == 0 || len > 4)
            return std::nullopt;
        if (i < text.size() && text[i] == '.') {
            if (ellipsis < 0 && at != 12)
                return std::nullopt;
            if (at + 4 > 16)
                return std::nullopt;
            auto tail = parseV4(text.substr(start));
            if (!tail)
                return std::nullopt;
            std::copy(tail->begin(), tail->end(), out.begin() + static_cast<std::ptrdiff_t>(at));
            at += 4;
            i = text.size();
            break;
        }
        if (at + 2 > 16)
            return std::nullopt;
        out[at++] = static_cast<std::uint8_t>(value >> 8);
        out[at++] = static_cast<std::uint8_t>(value & 0xff);
        if (i == text.size())
            break;
        if (text[i] != ':')
            return std::nullopt;
        ++i;
        if (i < text.size() && text[i] == ':') {
            if (ellipsis >= 0)
                return std::nullopt;
            ellipsis = static_cast<int>(at);
            ++i;
            if (i == text.size())
                break;
        } else if (i == text.size()) {
            return std::nullopt; // a single trailing colon
        }
    }
    if (ellipsis >= 0) {
        if (at == 16)
            return std::nullopt; // "::" must stand for at least one group
        const std::size_t fill = 16 - at;
        const auto e = static_cast<std::size_t>(ellipsis);
        for (std::size_t k = at; k-- > e;)
            out[k + fill] = out[k];
        for (std::size_t k = e; k < e + fill; ++k)
            out[k] = 0;
    } else if (at != 16) {
        return std::nullopt;
    }
    return out;
}

} // namespace

std::optional<IpAddress> IpAddress::parse(std::string_view text)
{
    if (text.find(':') == std::string_view::npos) {
        auto v4bytes = parseV4(text);
        if (!v4bytes)
            return std::nullopt;
        return IpAddress::v4(*v4bytes);
    }
    std::string zone;
    const auto percent = text.find('%');
    if (percent != std::string_view::npos) {
        zone = std::string(text.substr(percent + 1));
        if (zone.empty())
            return std::nullopt;
        text = text.substr(0, percent);
    }
    auto v6bytes = parseV6(text);
    if (!v6bytes)
        return std::nullopt;
    return IpAddress::v6(*v6bytes, std::move(zone));
}

bool IpAddress::isV4Mapped() const
{
    if (v4_)
        return false;
    for (int i = 0; i < 10; ++i)
        if (bytes_[static_cast<std::size_t>(i)] != 0)
            return false;
    return bytes_[10] == 0xff && bytes_[11] == 0xff;
}

IpAddress IpAddress::unmapped() const
{
    if (!isV4Mapped())
        return *this;
    return IpAddress::v4({bytes_[12], bytes_[13], bytes_[14], bytes_[15]});
}

IpAddress IpAddress::withoutZone() const
{
    IpAddress a = *this;
    a.zone_.clear();
    return a;
}

std::string IpAddress::toString() const
{
    auto dotted = [](const std::uint8_t* b) {
        return std::to_string(b[0]) + "." + std::to_string(b[1]) + "." + std::to_string(b[2]) + "." +
               std::to_string(b[3]);
    };
    if (v4_)
        return dotted(bytes_.data());
    std::string out;
    if (isV4Mapped()) {
        out = "::ffff:" + dotted(bytes_.data() + 12);
    } else {
        unsigned groups[8];
        for (int g = 0; g < 8; ++g)
            groups[g] = static_cast<unsigned>(bytes_[2 * static_cast<std::size_t>(g)] << 8 |
                                              bytes_[2 * static_cast<std::size_t>(g) + 1]);
        // The longest run of at least two zero groups, the first on a tie.
        int bestStart = -1;
        int bestLen = 0;
        for (int g = 0; g < 8;) {
            if (groups[g] != 0) {
                ++g;
                continue;
            }
            int end = g;
            while (end < 8 && groups[end] == 0)
                ++end;
            if (end - g > bestLen && end - g >= 2) {
                bestStart = g;
                bestLen = end - g;
            }
            g = end;
        }
        static constexpr char hex[] = "0123456789abcdef";
        for (int g = 0; g < 8; ++g) {
            if (g == bestStart) {
                out += "::";
                g += bestLen - 1;
                continue;
            }
            if (!out.empty() && out.back() != ':')
                out.push_back(':');
            bool started = false;
            for (int shift = 12; shift >= 0; shift -= 4) {
                const unsigned nib = (groups[g] >> shift) & 15;
                if (nib != 0 || started || shift == 0) {
                    out.push_back(hex[nib]);
                    started = true;
                }
            }
        }
    }
    if (!zone_.empty())
        out += "%" + zone_;
    return out;
}

std::optional<IpPrefix> IpPrefix::parse(std::string_view text)
{
    const auto slash = text.rfind('/');
    if (slash == std::string_view::npos)
        return std::nullopt;
    auto address = IpAddress::parse(text.substr(0, slash));
    if (!address || !address->zone().empty())
        return std::nullopt;
    const std::string_view bitsText = text.substr(slash + 1);
    unsigned long bits = 0;
    if (bitsText.size() > 1 && bitsText[0] == '0')
        return std::nullopt;
    if (!parseUnsigned(bitsText, static_cast<unsigned long>(address->bitLength()), bits))
        return std::nullopt;
    return IpPrefix(*address, static_cast<int>(bits));
}

IpPrefix IpPrefix::masked() const
{
    std::array<std::uint8_t, 16> bytes{};
    const std::size_t n = address_.size();
    for (std::size_t i = 0; i < n; ++i) {
        const int keep = std::clamp(bits_ - static_cast<int>(8 * i), 0, 8);
        const auto mask = static_cast<std::uint8_t>(keep == 0 ? 0 : 0xff << (8 - keep));
        bytes[i] = address_.data()[i] & mask;
    }
    if (address_.isV4())
        return IpPrefix(IpAddress::v4({bytes[0], bytes[1], bytes[2], bytes[3]}), bits_);
    return IpPrefix(IpAddress::v6(bytes), bits_);
}

bool IpPrefix::contains(const IpAddress& address) const
{
    if (address.isV4() != address_.isV4() || !address.zone().empty())
        return false;
    const std::uint8_t* a = address.data();
    const std::uint8_t* p = address_.data();
    int bits = bits_;
    for (std::size_t i = 0; bits > 0; ++i, bits -= 8) {
        const auto mask = static_cast<std::uint8_t>(bits >= 8 ? 0xff : 0xff << (8 - bits));
        if ((a[i] & mask) != (p[i] & mask))
            return false;
    }
    return true;
}

std::string IpPrefix::toString() const
{
    return address_.toString() + "/" + std::to_string(bits_);
}

std::optional<IpEndpoint> IpEndpoint::parse(std::string_view text)
{
    const auto colon = text.rfind(':');
    if (colon == std::string_view::npos)
        return std::nullopt;
    std::string_view host = text.substr(0, colon);
    if (!host.empty() && host.front() == '[') {
        if (host.size() < 2 || host.back() != ']')
            return std::nullopt;
        host = host.substr(1, host.size() - 2);
        if (host.find(':') == std::string_view::npos)
            return std::nullopt;
    } else if (host.find(':') != std::string_view::npos) {
        return std::nullopt;
    }
    auto address = IpAddress::parse(host);
    unsigned long port = 0;
    if (!address || !parseUnsigned(text.substr(colon + 1), 65535, port))
        return std::nullopt;
    return IpEndpoint{*address, static_cast<std::uint16_t>(port)};
}

std::string IpEndpoint::toString() const
{
    if (address.isV6())
        return "[" + address.toString() + "]:" + std::to_string(port);
    return address.toString() + ":" + std::to_string(port);
}

} // namespace wg
