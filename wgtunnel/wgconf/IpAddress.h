#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace wg {

// An IPv4 or IPv6 address, with the zone of a scoped IPv6 address.
class IpAddress {
public:
    IpAddress() = default;
    static IpAddress v4(std::array<std::uint8_t, 4> bytes);
    static IpAddress v6(const std::array<std::uint8_t, 16>& bytes, std::string zone = {});

    // IPv4 as four decimal parts without leading zeros; IPv6 in any standard
    // form, with an IPv4 tail and a zone behind "%".
    static std::optional<IpAddress> parse(std::string_view text);

    bool isV4() const { return v4_; }
    bool isV6() const { return !v4_; }
    bool isV4Mapped() const;
    // An IPv4-mapped IPv6 address as plain IPv4; any other address unchanged.
    IpAddress unmapped() const;
    IpAddress withoutZone() const;
    const std::string& zone() const { return zone_; }
    int bitLength() const { return v4_ ? 32 : 128; }

    // The 4 or 16 address bytes.
    const std::uint8_t* data() const { return bytes_.data(); }
    std::size_t size() const { return v4_ ? 4 : 16; }

    // Dotted decimal, or the compressed lower-case IPv6 form (RFC 5952),
    // an IPv4-mapped address as ::ffff: and dotted decimal, zone behind "%".
    std::string toString() const;

    friend bool operator==(const IpAddress&, const IpAddress&) = default;

private:
    bool v4_ = true;
    std::array<std::uint8_t, 16> bytes_{};
    std::string zone_;
};

// An address with a prefix length.
class IpPrefix {
public:
    IpPrefix() = default;
    IpPrefix(IpAddress address, int bits)
        : address_(std::move(address))
        , bits_(bits)
    {
    }

    // "address/bits" without zone; nothing on any other text.
    static std::optional<IpPrefix> parse(std::string_view text);

    const IpAddress& address() const { return address_; }
    int bits() const { return bits_; }
    // The same prefix with the bits behind the length cleared.
    IpPrefix masked() const;
    bool contains(const IpAddress& address) const;
    std::string toString() const;

    friend bool operator==(const IpPrefix&, const IpPrefix&) = default;

private:
    IpAddress address_;
    int bits_ = 0;
};

// An address with a UDP port, as the device's endpoints are written:
// "1.2.3.4:51820" or "[fd00::1]:51820".
struct IpEndpoint {
    IpAddress address;
    std::uint16_t port = 0;

    static std::optional<IpEndpoint> parse(std::string_view text);
    std::string toString() const;
    friend bool operator==(const IpEndpoint&, const IpEndpoint&) = default;
};

} // namespace wg
