#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace shelvora::core {

// Decodes the code point at `pos` and advances `pos` past it. Invalid or truncated sequences
// yield U+FFFD and advance by one byte, the way a terminal would show them.
char32_t DecodeUtf8(std::string_view s, std::size_t& pos);
// Whether the bytes at `pos` start a well-formed sequence (used to tell U+FFFD from garbage).
bool ValidUtf8At(std::string_view s, std::size_t pos, std::size_t& length);
// Whether all of `s` is well-formed UTF-8.
bool ValidUtf8(std::string_view s);
void AppendUtf8(std::string& out, char32_t cp);
std::size_t CountCodePoints(std::string_view s);

// Go-style %q: double-quoted, with \", \\, the usual short escapes, and \x, \u, \U escapes for
// non-printable characters and invalid bytes.
std::string Quote(std::string_view s);

// Control characters of the Latin-1 range: U+0000..U+001F and U+007F..U+009F.
bool IsLatin1Control(char32_t c);
// Bidirectional formatting controls that can reorder what a terminal shows.
bool IsBidiControl(char32_t c);

// White space in the Unicode sense: the ASCII spaces and controls \t\n\v\f\r, U+0085 and the
// space separators (U+00A0, U+1680, U+2000..U+200A, U+2028, U+2029, U+202F, U+205F, U+3000).
bool IsUnicodeSpace(char32_t c);

std::string_view TrimSpace(std::string_view s);
// Code points without leading and trailing Unicode white space.
std::u32string_view TrimUnicodeSpace(std::u32string_view s);
std::string EncodeUtf8(std::u32string_view s);
std::string ToLowerAscii(std::string_view s);
bool EqualFoldAscii(std::string_view a, std::string_view b);

}  // namespace shelvora::core
