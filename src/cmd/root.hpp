#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "cli/command.hpp"
#include "cmd/factory.hpp"

namespace shelvora::cmd {

// The positional validator of the root and of every command group: no words, or a usage
// error naming the unknown word with suggestions.
core::Status rejectUnknownSubcommand(cli::Command& cmd, const cli::Args& args);

// A command group: prints its help when run alone, rejects unknown words.
std::unique_ptr<cli::Command> newGroupCmd(std::string name, std::string shortHelp);

std::unique_ptr<cli::Command> NewRootCmd(const Factory& factory);

// How Execute builds the root; replaceable for tests.
using RootConstructor = std::function<std::unique_ptr<cli::Command>(const Factory&)>;

}  // namespace shelvora::cmd
