#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace shelvora::output {

// Text helpers shared by the views. Widths are counted in characters (code points; an invalid
// byte counts as one), not in terminal cells.

std::size_t charCount(std::string_view s);

// `s` when it has at most `maxChars` characters; otherwise its first maxChars - 1 characters
// and "…".
std::string ellipsize(std::string_view s, std::size_t maxChars);

// `s` followed by spaces up to `width` characters.
std::string padRight(std::string_view s, std::size_t width);
// Spaces up to `width` characters, then `s`.
std::string padLeft(std::string_view s, std::size_t width);

// Unicode upper case of the first character, the rest unchanged.
std::string upperFirst(std::string_view s);
// Unicode upper case of every character (one-to-one mappings only).
std::string upperCase(std::string_view s);

}  // namespace shelvora::output
