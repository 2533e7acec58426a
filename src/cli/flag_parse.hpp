#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "cli/flags.hpp"
#include "core/result.hpp"

namespace shelvora::cli {

struct ParsedArgs {
    std::vector<std::string> positionals;
    // Whether a `--` ended flag parsing.
    bool terminated = false;
};

// Sets the flags of `scope` from `args` (`--name value`, `--name=value`, `-n value`, `-nvalue`,
// `-n=value`, grouped short bools, `--` ending the flags, a lone `-` as a positional) and
// returns the positional arguments. Stops at the first bad flag with an error in the wording
// users know from common tools ("unknown flag: --bogus").
core::Result<ParsedArgs> ParseFlags(const std::vector<std::string>& args, const FlagScope& scope);

// Whether `arg`, read as a flag of `scope`, swallows the argument after it as its value.
// Unknown flags are assumed to, so that a flag's value is never taken for a command word.
bool TakesNextArg(std::string_view arg, const FlagScope& scope);

// `-o, --output` or `--page`: how errors name a flag.
std::string FlagDisplayName(const Flag& flag);

}  // namespace shelvora::cli
