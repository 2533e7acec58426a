#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace shelvora::tenantsim::otlp {

// Why a receiver that follows the OTLP specification would refuse this trace export, as
// "<path>: <problem>", or nullopt when it is well-formed. Unknown members and fields are
// ignored, as receivers must; everything else is checked against the trace messages: value
// types, lowerCamelCase names only (snake_case is unknown, so ignored), ids as hexadecimal of
// the right length, 64-bit integers as numbers or decimal strings, enums as integers, at most
// one value per AnyValue, and every span and link with a trace id and span id that are not
// all zero.
std::optional<std::string> CheckTracesJson(std::string_view body);

// The same rules for the binary protobuf encoding: well-formed wire data, the declared wire
// type for every known field, UTF-8 strings, ids of 16 and 8 bytes.
std::optional<std::string> CheckTracesProtobuf(std::string_view body);

}  // namespace shelvora::tenantsim::otlp
