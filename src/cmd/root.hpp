#pragma once

#include <functional>
#include <memory>

#include "cli/command.hpp"
#include "cmd/factory.hpp"

namespace shelvora::cmd {

// The whole command tree of one run, wired to `factory`.
std::unique_ptr<cli::Command> NewRootCmd(const Factory& factory);

// How Execute builds the root; replaceable for tests.
using RootConstructor = std::function<std::unique_ptr<cli::Command>(const Factory&)>;

}  // namespace shelvora::cmd
