#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "core/result.hpp"

namespace shelvora::oauth::detail {

// Where one member of an answer goes: text, a boolean or an integer.
using fieldTarget = std::variant<std::string*, bool*, std::int64_t*>;

// Reads a JSON object from an authorization server's answer into the named targets, the way a
// record decoder does: unknown members are ignored, absent and null ones leave their target
// alone, a member of another kind is an error, and a top-level null reads as an empty object.
// Messages never quote the answer, which may hold tokens.
core::Status decodeFields(std::string_view text,
                          std::initializer_list<std::pair<std::string_view, fieldTarget>> fields);

}  // namespace shelvora::oauth::detail
