#pragma once

#include <string>
#include <string_view>

#include "config/config.hpp"
#include "core/result.hpp"

namespace shelvora::config {

// Reads a configuration document. Unknown keys are ignored; wrong types and malformed YAML
// fail with a "line L, column C: ..." error. A missing version reads as 0.
core::Result<Config> decodeConfig(std::string_view text);

// The file's canonical text: four-space indentation, keys in a fixed order, contexts in byte
// order, optional keys only when set.
std::string encodeConfig(const Config& cfg);

}  // namespace shelvora::config
