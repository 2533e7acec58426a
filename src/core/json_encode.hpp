#pragma once

#include <nlohmann/json.hpp>
#include <string>

#include "core/result.hpp"

namespace shelvora::core {

// Compact JSON for a generic value, the way a browser-safe encoder writes it: object members
// in byte order of their names, "<", ">", "&", U+2028 and U+2029 escaped as \u003c and
// friends, invalid UTF-8 replaced by U+FFFD, and every number as a double in its shortest exact
// form (1.0 -> 1, 1e21 -> 1e+21). Fails for a non-finite number.
Result<std::string> EncodeJSON(const nlohmann::json& value);

// The text of one double as that encoder writes it.
std::string FormatJSONNumber(double value);

}  // namespace shelvora::core
