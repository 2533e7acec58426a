#pragma once

#include <memory>

#include "cli/command.hpp"
#include "cmd/factory.hpp"

namespace shelvora::cmd {

// Builders of the top-level commands, one file per command family.
std::unique_ptr<cli::Command> newVersionCmd();
std::unique_ptr<cli::Command> newContextCmd(const Factory& factory);

}  // namespace shelvora::cmd
