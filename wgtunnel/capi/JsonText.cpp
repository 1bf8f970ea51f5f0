#include "capi/JsonText.h"

namespace wg {
namespace {

// Length of the valid UTF-8 sequence at the start of s, or 0.
std::size_t utf8Length(std::string_view s)
{
    const auto b0 = static_cast<unsigned char>(s[0]);
    std::size_t len;
    char32_t cp;
    if (b0 < 0x80)
        return 1;
    if (b0 >= 0xc2 && b0 <= 0xdf) {
        len = 2;
        cp = b0 & 0x1f;
    } else if (b0 >= 0xe0 && b0 <= 0xef) {
        len = 3;
        cp = b0 & 0x0f;
    } else if (b0 >= 0xf0 && b0 <= 0xf4) {
        len = 4;
        cp = b0 & 0x07;
    } else {
        return 0;
    }
    if (s.size() < len)
        return 0;
    for (std::size_t i = 1; i < len; ++i) {
        const auto b = static_cast<unsigned char>(s[i]);
        if ((b & 0xc0) != 0x80)
            return 0;
        cp = cp << 6 | (b & 0x3f);
    }
    // Overlong forms, surrogates and values past U+10FFFF are not UTF-8.
    if ((len == 3 && cp < 0x800) || (len == 4 && (cp < 0x10000 || cp > 0x10ffff)) || (cp >= 0xd800 && cp <= 0xdfff))
        return 0;
    return len;
}

} // namespace

std::string JsonText::quoted(std::string_view text)
{
    static constexpr char hex[] = "0123456789abcdef";
    std::string out;
    out.reserve(text.size() + 2);
    out.push_back('"');
    while (!text.empty()) {
        const auto c = static_cast<unsigned char>(text[0]);
        const std::size_t len = utf8Length(text);
        if (len == 0) {
            out.append("\xef\xbf\xbd"); // U+FFFD
            text.remove_prefix(1);
            continue;
        }
        if (len > 1) {
            out.append(text.substr(0, len));
            text.remove_prefix(len);
            continue;
        }
        switch (c) {
        case '"':
            out.append("\\\"");
            break;
        case '\\':
            out.append("\\\\");
            break;
        case '\n':
            out.append("\\n");
            break;
        case '\r':
            out.append("\\r");
            break;
        case '\t':
            out.append("\\t");
            break;
        default:
            if (c < 0x20) {
                out.append("\\u00");
                out.push_back(hex[c >> 4]);
                out.push_back(hex[c & 15]);
            } else {
                out.push_back(static_cast<char>(c));
            }
        }
        text.remove_prefix(1);
    }
    out.push_back('"');
    return out;
}

void JsonText::beforeValue()
{
    if (afterKey_) {
        afterKey_ = false;
        return;
    }
    if (!needsComma_.empty()) {
        if (needsComma_.back())
            out_.push_back(',');
        needsComma_.back() = true;
    }
}

JsonText& JsonText::beginObject()
{
    beforeValue();
    out_.push_back('{');
    needsComma_.push_back(false);
    return *this;
}

JsonText& JsonText::endObject()
{
    out_.push_back('}');
    needsComma_.pop_back();
    return *this;
}

JsonText& JsonText::beginArray()
{
    beforeValue();
    out_.push_back('[');
    needsComma_.push_back(false);
    return *this;
}

JsonText& JsonText::endArray()
{
    out_.push_back(']');
    needsComma_.pop_back();
    return *this;
}

JsonText& JsonText::key(std::string_view name)
{
    beforeValue();
    out_.append(quoted(name)).push_back(':');
    afterKey_ = true;
    return *this;
}

JsonText& JsonText::value(std::string_view text)
{
    beforeValue();
    out_.append(quoted(text));
    return *this;
}

JsonText& JsonText::value(bool b)
{
    beforeValue();
    out_.append(b ? "true" : "false");
    return *this;
}

JsonText& JsonText::value(std::int64_t n)
{
    beforeValue();
    out_.append(std::to_string(n));
    return *this;
}

JsonText& JsonText::stringArray(const std::vector<std::string>& items)
{
    beginArray();
    for (const auto& item : items)
        value(std::string_view(item));
    return endArray();
}

} // namespace wg
