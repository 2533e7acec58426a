#pragma once

#include <string_view>

#include <nlohmann/json.hpp>

#include "core/result.hpp"

namespace shelvora::dtoshape {

// A write body from JSON text: a JSON object, or null (which holds no members). Every number
// becomes a double, so 1.0 is sent as 1 and integers beyond 2^53 lose precision, as they would
// through any generic JSON decoder. Anything else fails with a plain error that callers wrap
// ("parse input JSON: ..." as a usage error, or the editor's own message).
core::Result<nlohmann::json> DecodeObject(std::string_view bytes);

}  // namespace shelvora::dtoshape
