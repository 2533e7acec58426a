#pragma once

#include <ostream>
#include <string_view>

#include "core/result.hpp"

namespace shelvora::output {

// Writes raw JSON indented by two spaces per level, member order and escapes untouched,
// followed by a line break, in one write. Invalid JSON fails with "render json: <cause>" and
// nothing is written.
core::Status WriteJSON(std::ostream& out, std::string_view raw);

}  // namespace shelvora::output
