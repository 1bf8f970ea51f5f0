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

// A value from a configuration quoted for a message: like quote(), but a
// text that may hold key material (a run of 16 or more base64 or hex
// characters, as a key or part of one pasted into the wrong field) is never
// repeated; the message then says "(Wert ausgeblendet)" instead. Long values
// are cut to their first 48 bytes with "…" behind.
std::string quoteValue(std::string_view text);

// The start of a section head line for a message: up to and including the
// first "]", never past white space or "=", at most 24 bytes and never a
// run of 16 base64 characters ("…" marks a cut), quoted. A configuration pasted without line breaks thus shows
// "[Interface]…" and none of the keys behind it.
std::string quoteSectionHead(std::string_view line);

// The value of a hex digit in either case, or -1.
int hexDigitValue(char c);

// Decimal text of an unsigned number without sign; nothing on any other
// text or above max.
bool parseUnsigned(std::string_view text, unsigned long max, unsigned long& value);

} // namespace wg
