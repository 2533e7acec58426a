#pragma once

#include <memory>
#include <string>

#include "cli/command.hpp"
#include "cmd/factory.hpp"

namespace shelvora::cmd {

// Builders of the top-level commands, one file per command family; NewRootCmd attaches them.
std::unique_ptr<cli::Command> newVersionCmd(const Factory& factory);
std::unique_ptr<cli::Command> newContextCmd(const Factory& factory);
std::unique_ptr<cli::Command> newPublicationsCmd(const Factory& factory);
std::unique_ptr<cli::Command> newAuthoritiesCmd(const Factory& factory);
std::unique_ptr<cli::Command> newCollectionsCmd(const Factory& factory);
std::unique_ptr<cli::Command> newHardCopiesCmd(const Factory& factory);
std::unique_ptr<cli::Command> newHardCopyLocationsCmd(const Factory& factory);
std::unique_ptr<cli::Command> newTasksCmd(const Factory& factory);
std::unique_ptr<cli::Command> newAssetsCmd(const Factory& factory);
std::unique_ptr<cli::Command> newUsersCmd(const Factory& factory);
std::unique_ptr<cli::Command> newBackupCmd(const Factory& factory);
std::unique_ptr<cli::Command> newTelemetryCmd(const Factory& factory);
std::unique_ptr<cli::Command> newLoginCmd(const Factory& factory);
std::unique_ptr<cli::Command> newLogoutCmd(const Factory& factory);
std::unique_ptr<cli::Command> newWhoamiCmd(const Factory& factory);
std::unique_ptr<cli::Command> newManCmd(const Factory& factory);

// The positional validator of the root and of every command group: no words, or a usage
// error naming the unknown word with suggestions.
core::Status rejectUnknownSubcommand(cli::Command& cmd, const cli::Args& args);

// A command group: prints its help when run alone, rejects unknown words.
std::unique_ptr<cli::Command> newGroupCmd(std::string name, std::string shortHelp);

}  // namespace shelvora::cmd
