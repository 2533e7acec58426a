#pragma once

#include "cli/command.hpp"
#include "cmd/factory.hpp"
#include "cmd/run_context.hpp"
#include "config/config.hpp"

namespace shelvora::cmd {

// With --jq: compiles the expression (jq's refusal is a usage error), makes the run's output
// JSON and puts the filter between the command and its standard output. Nothing otherwise.
core::Status installJQFilter(const Factory& factory, cli::Command& cmd, config::Resolved& resolved);

// After the command: the filter's last results, and the run's outcome. An error of the
// filter wins over the command's, whose output it will have broken off.
core::Status finishJQFilter(runNotes& notes, core::Status commandStatus);

}  // namespace shelvora::cmd
