#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace shelvora::core::json {

enum class KeyOrder {
    Insertion,  // members as the caller built them (records in declaration order)
    Sorted,     // members by byte order of their keys (write bodies, maps)
};

// Compact JSON that is safe to embed in HTML and in JavaScript source: besides the usual
// escapes, <, >, &, U+2028 and U+2029 are written as \u003c, \u003e, \u0026, \u2028, \u2029.
// Invalid UTF-8 in texts becomes \ufffd. Integers print as integers; doubles print in their
// shortest exact form (1.0 -> 1, 1e21 -> 1e+21). NaN and infinities cannot be encoded and
// fail with "json: unsupported value: NaN" (or +Inf, -Inf). Values nested deeper than 10000
// levels, which no decoded document reaches, fail instead of exhausting the stack.
Result<std::string> Encode(const nlohmann::ordered_json& value,
                           KeyOrder order = KeyOrder::Insertion);
// A std::map-backed value is already in byte order of its keys.
Result<std::string> Encode(const nlohmann::json& value);

// Turns every integer in `value` into a double, the number type of a generic JSON decoder, so
// re-encoded documents print numbers as such a decoder would (beyond 2^53 they lose digits).
void NumbersToDoubles(nlohmann::json& value);

// Appends `text` as a JSON string literal with the escaping described above.
void AppendQuoted(std::string& out, std::string_view text);

}  // namespace shelvora::core::json
