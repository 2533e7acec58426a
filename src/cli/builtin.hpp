#pragma once

#include <memory>
#include <string_view>

#include "cli/command.hpp"

namespace shelvora::cli {

// The commands every tree with sub-commands gets (added by Command::addDefaults).

// `help [command]`: prints the help of the named command.
std::unique_ptr<Command> NewHelpCommand(std::string_view rootName);
// `completion bash|zsh|fish`: prints a shell script that completes the root's commands.
std::unique_ptr<Command> NewCompletionCommand(std::string_view rootName);
// The hidden `__complete` entry point (alias `__completeNoDesc`) that the scripts call: it
// prints the candidates for the last word, one per line, then ":<directive>".
std::unique_ptr<Command> NewCompleteEntryCommand();

}  // namespace shelvora::cli
