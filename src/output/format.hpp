#pragma once

#include <string_view>

#include "core/result.hpp"

namespace shelvora::output {

enum class Format { Table, Json };

// "table" or "json", exactly; anything else is a usage error
// "invalid output format %q: want table or json".
core::Result<Format> Parse(std::string_view text);

}  // namespace shelvora::output
