#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "cli/command.hpp"

namespace shelvora::cli {

struct ManPage {
    std::string fileName;  // "shelvora.1", "shelvora-backup-create.1"
    std::string text;      // roff source
};

// A section 1 manual page for the root and for every available command below it, built from
// the same texts, flags and examples as --help, so the two never tell different stories.
// `source` is the footer's name of the program and its version.
std::vector<ManPage> ManPages(Command& root, std::string_view source);

}  // namespace shelvora::cli
