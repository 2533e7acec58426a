#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace shelvora::core::json {

// JSON text as a lenient decoder reads it: bytes that are not UTF-8 become U+FFFD, and so does
// an escape of half a surrogate pair without its other half. Servers do send both inside
// otherwise sound JSON, and a strict decoder refuses the whole document for one such
// character. Nothing when the text needs no change.
std::optional<std::string> WithReplacementCharacters(std::string_view raw);

}  // namespace shelvora::core::json
