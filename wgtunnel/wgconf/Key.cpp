#include "wgconf/Key.h"

#include "wgconf/Text.h"

#include <sodium.h>

#include <algorithm>
#include <vector>

namespace wg {

Key& Key::operator=(const Key& other)
{
    if (this != &other) {
        sodium_memzero(bytes_.data(), bytes_.size());
        bytes_ = other.bytes_;
    }
    return *this;
}

Key::~Key()
{
    sodium_memzero(bytes_.data(), bytes_.size());
}

bool Key::isZero() const
{
    return sodium_is_zero(bytes_.data(), bytes_.size()) == 1;
}

std::string Key::hex() const
{
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(2 * size);
    for (std::uint8_t b : bytes_) {
        out.push_back(digits[b >> 4]);
        out.push_back(digits[b & 15]);
    }
    return out;
}

bool operator==(const Key& a, const Key& b)
{
    return sodium_memcmp(a.data(), b.data(), Key::size) == 0;
}

std::optional<Key> Key::fromHex(std::string_view text)
{
    if (text.size() != 2 * size)
        return std::nullopt;
    Key key;
    for (std::size_t i = 0; i < size; ++i) {
        const int hi = hexDigitValue(text[2 * i]);
        const int lo = hexDigitValue(text[2 * i + 1]);
        if (hi < 0 || lo < 0)
            return std::nullopt;
        key.bytes_[i] = static_cast<std::uint8_t>(hi << 4 | lo);
    }
    return key;
}

namespace {

// Standard base64 with padding; line feeds and carriage returns inside are
// skipped, everything else outside the alphabet is an error.
bool decodeBase64(std::string_view text, std::vector<std::uint8_t>& out)
{
    auto value = [](char c) -> int {
        if (c >= 'A' && c <= 'Z')
            return c - 'A';
        if (c >= 'a' && c <= 'z')
            return c - 'a' + 26;
        if (c >= '0' && c <= '9')
            return c - '0' + 52;
        if (c == '+')
            return 62;
        if (c == '/')
            return 63;
        return -1;
    };
    std::string clean;
    clean.reserve(text.size());
    out.reserve(text.size());
    for (char c : text)
        if (c != '\r' && c != '\n')
            clean.push_back(c);
    struct Wipe {
        std::string& s;
        ~Wipe() { sodium_memzero(s.data(), s.size()); }
    } wipe{clean};
    if (clean.size() % 4 != 0)
        return false;
    for (std::size_t i = 0; i < clean.size(); i += 4) {
        const bool last = i + 4 == clean.size();
        int v[4];
        int pads = 0;
        for (int j = 0; j < 4; ++j) {
            const char c = clean[i + static_cast<std::size_t>(j)];
            if (c == '=') {
                if (!last || j < 2)
                    return false;
                ++pads;
                v[j] = 0;
                continue;
            }
            if (pads > 0)
                return false;
            v[j] = value(c);
            if (v[j] < 0)
                return false;
        }
        const std::uint32_t n = static_cast<std::uint32_t>(v[0] << 18 | v[1] << 12 | v[2] << 6 | v[3]);
        out.push_back(static_cast<std::uint8_t>(n >> 16));
        if (pads < 2)
            out.push_back(static_cast<std::uint8_t>(n >> 8 & 0xff));
        if (pads < 1)
            out.push_back(static_cast<std::uint8_t>(n & 0xff));
    }
    return true;
}

} // namespace

KeyResult parseKey(std::string_view text)
{
    std::vector<std::uint8_t> raw;
    const bool ok = decodeBase64(trimSpace(text), raw);
    KeyResult result;
    if (!ok) {
        result.error = "Schlüssel ist kein gültiges Base64";
    } else if (raw.size() != Key::size) {
        result.error = "Schlüssel hat " + std::to_string(raw.size()) + " statt 32 Bytes";
    } else {
        Key key;
        std::copy(raw.begin(), raw.end(), key.data());
        result.key = key;
    }
    sodium_memzero(raw.data(), raw.size());
    return result;
}

} // namespace wg
