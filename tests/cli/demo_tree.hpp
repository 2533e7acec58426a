#pragma once

#include <memory>

#include "cli/command.hpp"

namespace shelvora::cli::testing {

// A small tree shaped like a real CLI: global flags, groups with aliases, leaves with
// positional validators and typed flags, a hidden and a deprecated command. Every leaf prints
// "<path> [<args>]" on its out stream when it runs.
std::unique_ptr<Command> BuildDemoTree();

// The same tree with the sub-commands of its groups added later (addCommandsLater); each
// group that gets built adds one to `groupsBuilt`.
std::unique_ptr<Command> BuildDeferredDemoTree(int& groupsBuilt);

}  // namespace shelvora::cli::testing
