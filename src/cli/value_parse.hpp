#pragma once

#include <cstdint>
#include <string_view>

#include "core/result.hpp"

namespace shelvora::cli {

// Integer and boolean parsing with the acceptance rules and error texts that users of
// common command-line tools already know ("strconv.ParseInt: parsing \"x\": invalid syntax").
// Integers take an optional sign, an optional 0x/0o/0b/0 base prefix and `_` digit separators.
core::Result<std::int64_t> ParseInt64(std::string_view text);
// 1, t, T, TRUE, true, True and their false counterparts.
core::Result<bool> ParseBool(std::string_view text);

}  // namespace shelvora::cli
