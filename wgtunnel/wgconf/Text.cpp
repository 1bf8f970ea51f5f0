#include "wgconf/Text.h"

#include <cstdint>

namespace wg {

namespace {

// Decodes one UTF-8 sequence at text[i]; returns its length, or 0 when the
// bytes there are not valid UTF-8.
std::size_t decodeRune(std::string_view text, std::size_t i, char32_t& rune)
{
    const auto b0 = static_cast<unsigned char>(text[i]);
    if (b0 < 0x80) {
        rune = b0;
        return 1;
    }
    std::size_t len = 0;
    char32_t value = 0;
    char32_t min = 0;
    if ((b0 & 0xe0) == 0xc0) {
        len = 2;
        value = b0 & 0x1f;
        min = 0x80;
    } else if ((b0 & 0xf0) == 0xe0) {
        len = 3;
        value = b0 & 0x0f;
        min = 0x800;
    } else if ((b0 & 0xf8) == 0xf0) {
        len = 4;
        value = b0 & 0x07;
        min = 0x10000;
    } else {
        return 0;
    }
    if (i + len > text.size())
        return 0;
    for (std::size_t k = 1; k < len; ++k) {
        const auto b = static_cast<unsigned char>(text[i + k]);
        if ((b & 0xc0) != 0x80)
            return 0;
        value = value << 6 | (b & 0x3f);
    }
    if (value < min || value > 0x10ffff || (value >= 0xd800 && value <= 0xdfff))
        return 0;
    rune = value;
    return len;
}

bool isUnicodeSpace(char32_t r)
{
    switch (r) {
    case '\t':
    case '\n':
    case '\v':
    case '\f':
    case '\r':
    case ' ':
    case 0x85:
    case 0xa0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202f:
    case 0x205f:
    case 0x3000:
        return true;
    default:
        return r >= 0x2000 && r <= 0x200a;
    }
}

bool isPrintableRune(char32_t r)
{
    if (r < 0x20 || r == 0x7f || (r >= 0x80 && r <= 0x9f))
        return false;
    if (r == ' ')
        return true;
    if (isUnicodeSpace(r))
        return false;
    if (r == 0xad || r == 0x61c || r == 0x180e || (r >= 0x200b && r <= 0x200f) || (r >= 0x202a && r <= 0x202e) ||
        (r >= 0x2060 && r <= 0x206f) || r == 0xfeff || (r >= 0xfff9 && r <= 0xfffb))
        return false;
    if ((r >= 0xe000 && r <= 0xf8ff) || r >= 0xf0000 || (r >= 0xe0000 && r <= 0xe007f))
        return false;
    if ((r & 0xfffe) == 0xfffe || (r >= 0xfdd0 && r <= 0xfdef))
        return false;
    return true;
}

} // namespace

std::string_view trimSpace(std::string_view text)
{
    // Leading: rune by rune.
    std::size_t start = 0;
    while (start < text.size()) {
        char32_t r = 0;
        const std::size_t n = decodeRune(text, start, r);
        if (n == 0 || !isUnicodeSpace(r))
            break;
        start += n;
    }
    // Trailing: find the last rune that is not a space.
    std::size_t end = start;
    std::size_t i = start;
    while (i < text.size()) {
        char32_t r = 0;
        std::size_t n = decodeRune(text, i, r);
        if (n == 0) {
            n = 1;
            end = i + 1;
        } else if (!isUnicodeSpace(r)) {
            end = i + n;
        }
        i += n;
    }
    return text.substr(start, end - start);
}

std::string toLower(std::string_view text)
{
    std::string out(text);
    for (std::size_t i = 0; i < out.size(); ++i) {
        const auto c = static_cast<unsigned char>(out[i]);
        if (c >= 'A' && c <= 'Z') {
            out[i] = static_cast<char>(c + 32);
        } else if (c == 0xc3 && i + 1 < out.size()) {
            // U+00C0..U+00DE except U+00D7 (multiplication sign).
            const auto d = static_cast<unsigned char>(out[i + 1]);
            if (d >= 0x80 && d <= 0x9e && d != 0x97)
                out[i + 1] = static_cast<char>(d + 0x20);
            ++i;
        }
    }
    return out;
}

bool isPlainName(std::string_view text)
{
    if (text.empty())
        return false;
    for (char c : text)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')))
            return false;
    return true;
}

std::string quote(std::string_view text)
{
    static constexpr char hex[] = "0123456789abcdef";
    std::string out = "\"";
    std::size_t i = 0;
    while (i < text.size()) {
        char32_t r = 0;
        const std::size_t n = decodeRune(text, i, r);
        if (n == 0) {
            const auto b = static_cast<unsigned char>(text[i]);
            out += "\\x";
            out.push_back(hex[b >> 4]);
            out.push_back(hex[b & 15]);
            ++i;
            continue;
        }
        if (r == '"' || r == '\\') {
            out.push_back('\\');
            out.push_back(static_cast<char>(r));
        } else if (r == '\n') {
            out += "\\n";
        } else if (r < 0x20 || r == 0x7f) {
            out += "\\x";
            out.push_back(hex[r >> 4]);
            out.push_back(hex[r & 15]);
        } else if (isPrintableRune(r)) {
            out.append(text.substr(i, n));
        } else {
            const int digits = r > 0xffff ? 8 : 4;
            out += r > 0xffff ? "\\U" : "\\u";
            for (int k = digits - 1; k >= 0; --k)
                out.push_back(hex[(r >> (4 * k)) & 15]);
        }
        i += n;
    }
    out.push_back('"');
    return out;
}

namespace {

bool isKeyCharacter(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
}

// Cuts text to at most max bytes without splitting a UTF-8 sequence.
std::string_view cutAt(std::string_view text, std::size_t max)
{
    if (text.size() <= max)
        return text;
    std::size_t end = max;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xc0) == 0x80)
        --end;
    return text.substr(0, end);
}

} // namespace

std::string quoteValue(std::string_view text)
{
    constexpr std::size_t keyRun = 16;
    constexpr std::size_t maxShown = 48;
    std::size_t run = 0;
    for (char c : text) {
        run = isKeyCharacter(c) ? run + 1 : 0;
        if (run >= keyRun)
            return "(Wert ausgeblendet)";
    }
    const std::string_view shown = cutAt(text, maxShown);
    if (shown.size() == text.size())
        return quote(text);
    std::string out = quote(shown);
    out.insert(out.size() - 1, "…");
    return out;
}

std::string quoteSectionHead(std::string_view line)
{
    constexpr std::size_t maxShown = 24;
    std::size_t end = 0;
    while (end < line.size()) {
        const char c = line[end];
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f' || c == '=')
            break;
        ++end;
        if (c == ']')
            break;
    }
    std::string_view shown = cutAt(line.substr(0, end), maxShown);
    // Whatever is left must not carry a key either ("[" + key).
    std::size_t run = 0;
    for (std::size_t i = 0; i < shown.size(); ++i) {
        run = isKeyCharacter(shown[i]) ? run + 1 : 0;
        if (run >= 16) {
            shown = shown.substr(0, i - run + 1);
            break;
        }
    }
    if (shown.size() == line.size())
        return quote(line);
    std::string out = quote(shown);
    out.insert(out.size() - 1, "…");
    return out;
}

int hexDigitValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

bool parseUnsigned(std::string_view text, unsigned long max, unsigned long& value)
{
    if (text.empty())
        return false;
    unsigned long v = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return false;
        v = v * 10 + static_cast<unsigned long>(c - '0');
        if (v > max)
            return false;
    }
    value = v;
    return true;
}

} // namespace wg
