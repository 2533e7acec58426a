#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"

namespace shelvora::cli {

class Command;

// Levenshtein distance counted in code points (invalid bytes count as one each), ignoring
// ASCII letter case.
std::size_t EditDistance(std::string_view a, std::string_view b);

// "" without suggestions, else "\n\nDid you mean this?\n\t" and the names joined by "\n\t".
std::string SuggestionSuffix(const std::vector<std::string>& suggestions);

// "unknown command %q for %q" with the typed word, the command's path and the suffix of the
// command's suggestions for that word.
core::Error UnknownCommandError(const Command& cmd, std::string_view typed);

}  // namespace shelvora::cli
