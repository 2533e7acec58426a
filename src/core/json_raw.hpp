#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace shelvora::core::json {

// Payload of a syntax error: the byte offset where the text stopped being JSON.
struct SyntaxError {
    std::size_t offset = 0;
};

// Token-level rewriting of raw JSON text. No document tree is built, so member order, number
// spelling and string escapes come out byte for byte as they went in, in linear time.
//
// The grammar is RFC 8259's. Where the RFC leaves room, these choices hold:
//  - bytes inside strings are not checked for UTF-8 (invalid sequences and lone surrogate
//    escapes pass through unchanged, so a record is shown rather than refused);
//  - numbers of any size and precision are accepted (they are copied, not converted);
//  - a byte-order mark or UTF-16 text is not JSON text;
//  - nesting deeper than 10000 levels is refused.
// Errors read like a JSON decoder's ("invalid character 'x' looking for beginning of value",
// "unexpected end of JSON input") and carry a SyntaxError payload.

// Indents by `indent` per level, one member or element per line, with ": " after keys; empty
// containers stay [] and {}. White space before the value is dropped, white space after it is
// kept as it is.
Result<std::string> Indent(std::string_view raw, std::string_view indent);

// Removes all insignificant white space, trailing white space included.
Result<std::string> Compact(std::string_view raw);

// Checks that `raw` is one JSON value (surrounded by optional white space).
Status Validate(std::string_view raw);

}  // namespace shelvora::core::json
