#pragma once

#include <string>
#include <string_view>

namespace shelvora::output {

// Server-supplied text must not steer the terminal. Invalid UTF-8 comes out as U+FFFD, so the
// result is always well-formed.

// Bidirectional formatting controls (U+061C, U+200E, U+200F, U+202A..U+202E, U+2066..U+2069).
bool isBidiControl(char32_t c);

// Makes a text safe for one terminal line: Latin-1 white-space controls (tab, line feed,
// vertical tab, form feed, carriage return, U+0085) become one space each; the other
// controls of U+0000..U+001F and U+007F..U+009F and every bidirectional control are removed.
std::string stripControl(std::string_view s);
inline std::string SanitizeLine(std::string_view s) {
    return stripControl(s);
}

// Removes characters that print as nothing: the format characters (category Cf: soft hyphen,
// zero-width space and joiners, byte-order mark, bidirectional marks...), the variation
// selectors U+FE00..U+FE0F and the tag characters U+E0000..U+E007F.
std::string stripInvisible(std::string_view s);

}  // namespace shelvora::output
