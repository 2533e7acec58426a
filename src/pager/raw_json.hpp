#pragma once

#include <string>
#include <string_view>

#include "core/result.hpp"

namespace shelvora::pager {

// Small helpers for raw JSON that the list decoders locate with core::json::MakeOutline, so
// records reach renderers and backups as the server sent them.

// Whether the (white-space trimmed) value is the literal null.
bool IsJSONNull(std::string_view json);

// Fails with "expected a JSON <want>, found <kind>" unless the validated value opens with
// `open`.
core::Status CheckKind(std::string_view json, char open, std::string_view want);

// The text of a raw JSON string value, escapes resolved.
core::Result<std::string> DecodeJSONString(std::string_view json);

}  // namespace shelvora::pager
