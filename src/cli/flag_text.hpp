#pragma once

#include <string>
#include <utility>

#include "cli/flags.hpp"

namespace shelvora::cli {

// How help and manual pages show a flag: the name of its value ("string", "int", or the name
// in backquotes inside the usage text: "read from `file`" → "file") and the usage with that
// name unquoted and the default appended when it is not the zero value. Empty for switches.
std::pair<std::string, std::string> flagValueAndUsage(const Flag& flag);

}  // namespace shelvora::cli
