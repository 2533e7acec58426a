#pragma once

#include <ostream>
#include <string_view>

#include "core/result.hpp"

namespace shelvora::output {

// Writes `bytes` in one write and reports a failed stream as an error.
core::Status writeAll(std::ostream& out, std::string_view bytes);

}  // namespace shelvora::output
