#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace wg {

// A WireGuard key: 32 raw bytes (private, public or preshared). Its bytes are
// wiped when the value is dropped or overwritten.
class Key {
public:
    static constexpr std::size_t size = 32;

    Key() = default;
    explicit Key(const std::array<std::uint8_t, size>& bytes)
        : bytes_(bytes)
    {
    }
    Key(const Key& other) = default;
    Key& operator=(const Key& other);
    ~Key();

    bool isZero() const;
    // 64 lower-case hex digits in byte order.
    std::string hex() const;

    const std::uint8_t* data() const { return bytes_.data(); }
    std::uint8_t* data() { return bytes_.data(); }
    const std::array<std::uint8_t, size>& bytes() const { return bytes_; }

    // Constant-time comparison.
    friend bool operator==(const Key& a, const Key& b);

    // 64 hex digits, either case; nothing for any other text.
    static std::optional<Key> fromHex(std::string_view text);

private:
    std::array<std::uint8_t, size> bytes_{};
};

struct KeyResult {
    std::optional<Key> key;
    std::string error; // German, empty on success
};

// Trims the text and decodes it as standard base64 with padding into 32 bytes.
KeyResult parseKey(std::string_view text);

} // namespace wg
