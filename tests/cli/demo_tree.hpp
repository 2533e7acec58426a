#pragma once

#include <memory>

#include "cli/command.hpp"

namespace shelvora::cli::testing {

// A small tree shaped like a real CLI: global flags, groups with aliases, leaves with
// positional validators and typed flags, a hidden and a deprecated command. Every leaf prints
// "<path> [<args>]" on its out stream when it runs.
std::unique_ptr<Command> BuildDemoTree();

}  // namespace shelvora::cli::testing
