#pragma once

#include <string>
#include <string_view>

namespace wg {

// Small text helpers shared by the configuration code.

// Removes white space (ASCII and the Unicode spaces) at both ends.
std::string_view trimSpace(std::string_view text);

// Lower-cases ASCII and Latin-1 letters; other bytes stay.
std::string toLower(std::string_view text);

// True for a non-empty text of ASCII letters only.
bool isPlainName(std::string_view text);

// The text in double quotes: a backslash before " and \, a line feed as \n,
// other control bytes and bytes that are not UTF-8 as \xNN, other characters
// that do not print as \uNNNN (\UNNNNNNNN above the basic plane); printable
// characters such as umlauts unchanged.
std::string quote(std::string_view text);

// The value of a hex digit in either case, or -1.
int hexDigitValue(char c);

// Decimal text of an unsigned number without sign; nothing on any other
// text or above max.
bool parseUnsigned(std::string_view text, unsigned long max, unsigned long& value);

} // namespace wg
