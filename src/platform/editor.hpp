#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"

namespace shelvora::platform {

// Creates an empty owner-only file in the system's temporary folder, named from `prefix`,
// random characters and `suffix`, and returns its path.
core::Result<std::string> CreateTempFile(std::string_view prefix, std::string_view suffix);

// Starts argv[0] (looked up in PATH) with the remaining words as its arguments, sharing this
// process's standard streams, and waits for it. A start failure or an exit other than 0 is an
// error ("exit status 3", "signal: terminated").
core::Status RunInteractive(const std::vector<std::string>& argv);

}  // namespace shelvora::platform
