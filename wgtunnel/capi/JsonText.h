#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace wg {

// A compact JSON writer for the C interface's documents: keys in the order
// written, no blanks, integers only. Text that is not valid UTF-8 is written
// with U+FFFD in place of each bad byte, so any input gives valid JSON.
class JsonText {
public:
    JsonText& beginObject();
    JsonText& endObject();
    JsonText& beginArray();
    JsonText& endArray();
    JsonText& key(std::string_view name);
    JsonText& value(std::string_view text);
    JsonText& value(const char* text) { return value(std::string_view(text)); }
    JsonText& value(bool b);
    JsonText& value(std::int64_t n);
    JsonText& value(int n) { return value(static_cast<std::int64_t>(n)); }
    JsonText& stringArray(const std::vector<std::string>& items);

    template <typename T>
    JsonText& field(std::string_view name, const T& v)
    {
        key(name);
        return value(v);
    }

    const std::string& text() const { return out_; }

    // The text as a JSON string literal, quotes included.
    static std::string quoted(std::string_view text);

private:
    void beforeValue();

    std::string out_;
    std::vector<bool> needsComma_;
    bool afterKey_ = false;
};

} // namespace wg
