#pragma once

#include <functional>
#include <string>
#include <vector>

#include "core/result.hpp"

namespace shelvora::cli {

class Command;

using Args = std::vector<std::string>;
using RunFunc = std::function<core::Status(Command&, const Args&)>;
// Validates a command's positional arguments (after flags were taken out).
using PositionalArgs = std::function<core::Status(Command&, const Args&)>;

// Fails with "unknown command %q for %q" naming the first argument and the command's path.
PositionalArgs NoArgs();
// "accepts %d arg(s), received %d"
PositionalArgs ExactArgs(int n);
// "accepts between %d and %d arg(s), received %d"
PositionalArgs RangeArgs(int lo, int hi);
// "requires at least %d arg(s), only received %d"
PositionalArgs MinimumNArgs(int n);
// "accepts at most %d arg(s), received %d"
PositionalArgs MaximumNArgs(int n);
PositionalArgs ArbitraryArgs();

}  // namespace shelvora::cli
