#pragma once

#include <string>

#include "cli/command.hpp"
#include "cmd/results.hpp"

namespace shelvora::cmd {

// The flags of a merge command: the required target and the confirmation.
struct mergeOptions {
    std::string into;
    bool yes = false;
};

inline void addMergeFlags(cli::Command& cmd, mergeOptions& opts, std::string intoHelp) {
    cmd.flags().addString(&opts.into, "into", '\0', "", std::move(intoHelp)).markRequired();
    addYesFlag(cmd, &opts.yes);
}

}  // namespace shelvora::cmd
