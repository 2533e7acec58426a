#pragma once

#include "cli/command.hpp"
#include "cmd/factory.hpp"
#include "output/json_writer.hpp"
#include "output/view_opts.hpp"

namespace shelvora::cmd {

// The view options for the command's standard output, with the tenant's web base for links.
output::ViewOpts viewOptsForCmd(const cli::Command& cmd, const Factory& factory);

// Who reads the JSON the command writes to its standard output: a person at a terminal, or a
// program that must get the API's bytes unchanged.
output::JSONReader jsonReaderFor(const cli::Command& cmd, const Factory& factory);

}  // namespace shelvora::cmd
