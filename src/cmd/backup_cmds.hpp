#pragma once

#include <memory>
#include <string>

#include "backup/verify.hpp"
#include "cli/command.hpp"
#include "cmd/factory.hpp"
#include "core/result.hpp"

namespace shelvora::cmd {

// The backup subcommands that work on the files alone, without the service.
std::unique_ptr<cli::Command> newBackupVerifyCmd(const Factory& factory);
std::unique_ptr<cli::Command> newBackupListCmd(const Factory& factory);
std::unique_ptr<cli::Command> newBackupPruneCmd(const Factory& factory);

// Re-hashes a complete snapshot against its manifest, with a progress line on a terminal.
core::Result<backup::VerifyResult> verifySnapshot(cli::Command& cmd, const Factory& factory,
                                                  const std::string& dir);
// The error that ends a verification that found problems.
std::string verifyFailure(const backup::VerifyResult& r);

}  // namespace shelvora::cmd
