#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"

namespace shelvora::pager {

// A validating JSON scanner that never re-encodes: it hands out the exact byte ranges of
// values, so records reach renderers and backups as the server sent them. Every function but
// SplitValidArray checks the whole input, including that nothing but white space follows the
// value.

// Whether the (white-space trimmed) value is the literal null.
bool IsJSONNull(std::string_view json);

// Fails with "expected a JSON <want>, found <kind>" unless the validated value opens with
// `open`.
core::Status CheckKind(std::string_view json, char open, std::string_view want);

// The elements of a JSON array, each exactly as written (no surrounding white space).
core::Result<std::vector<std::string_view>> ScanArray(std::string_view json);

// ScanArray for a value that an earlier scan has already validated, such as a member value
// handed out by ScanObject: only the kind is checked, so a page is not validated twice. Text
// that was not validated is a caller bug.
core::Result<std::vector<std::string_view>> SplitValidArray(std::string_view json);

// Calls `member` for every member of a JSON object in document order, with the unescaped key
// and the value's raw bytes. An error returned by `member` stops the scan and is returned.
using MemberVisitor = std::function<core::Status(const std::string& key, std::string_view raw)>;
core::Status ScanObject(std::string_view json, const MemberVisitor& member);

// The text of a raw JSON string value, escapes resolved.
core::Result<std::string> DecodeJSONString(std::string_view json);

}  // namespace shelvora::pager
