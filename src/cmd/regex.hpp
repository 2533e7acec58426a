#pragma once

#include <regex>
#include <string>

namespace shelvora::cmd {

// A pattern for text from outside (flag values, server fields). The default std::regex matcher
// recurses once per character that a repetition consumes, so a long enough input overflows the
// stack; libstdc++'s polynomial (breadth-first) matcher does not. It cannot run
// back-references, and none of our patterns uses them.
inline std::regex linearRegex(const std::string& pattern,
                              std::regex::flag_type flags = std::regex::ECMAScript) {
    return std::regex(pattern, flags | std::regex_constants::__polynomial);
}

}  // namespace shelvora::cmd
