#pragma once

#include <nlohmann/json.hpp>
#include <string_view>

#include "core/result.hpp"

namespace shelvora::output {

// Decodes one raw record that must be a JSON object. Syntax errors read like a decoder's;
// invalid UTF-8 inside texts, and escapes of unpaired surrogate halves, are read as U+FFFD
// rather than refused.
core::Result<nlohmann::json> decodeObject(std::string_view raw);

}  // namespace shelvora::output
