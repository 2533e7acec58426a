#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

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

// One value below the top of a JSON text, exactly as written.
struct OutlineEntry {
    std::size_t depth = 0;  // 1 for a member or element of the top-level value, and so on
    std::string_view key;   // the member's key literal, quotes and escapes included; empty
                            // for an array element
    std::string_view value;
};

// What one validating pass learned about a text, so that its callers need no second pass.
struct Outline {
    std::string_view top;  // the top-level value, without the white space around it
    // Every value at most the requested depth below the top, in document order: a container
    // comes before what it holds.
    std::vector<OutlineEntry> entries;
    // No white space outside strings within `top`: every part of it is already compact.
    bool compact = false;
};

// Validate, reporting the values down to `depth` levels below the top as well.
Result<Outline> MakeOutline(std::string_view raw, std::size_t depth);

}  // namespace shelvora::core::json
