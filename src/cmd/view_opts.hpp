#pragma once

#include "cli/command.hpp"
#include "output/view_opts.hpp"

namespace shelvora::cmd {

// The view options for the command's standard output, with the tenant's web base for links.
output::ViewOpts viewOptsForCmd(const cli::Command& cmd);

}  // namespace shelvora::cmd
