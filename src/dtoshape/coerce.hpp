#pragma once

#include <nlohmann/json.hpp>

#include "api/schema.hpp"
#include "core/result.hpp"

namespace shelvora::dtoshape {

// Turns text values of top-level boolean, integer and number members into those kinds, so
// that --set flags=true and a file's "12" reach the API typed. Nested members are never
// touched. A text that does not convert fails with a usage error naming the member.
core::Result<nlohmann::json> coerceTypes(nlohmann::json body, const api::Schema* schema);

}  // namespace shelvora::dtoshape
