#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "cli/command.hpp"
#include "cmd/factory.hpp"
#include "core/result.hpp"
#include "output/detail.hpp"
#include "output/format.hpp"

namespace shelvora::cmd {

// The shared endings of every command: what goes to standard output and what to standard
// error, and how -o json changes it.

core::Result<output::Format> resolveFormat(const cli::Command& cmd);

// One record: a detail view, or the API's JSON indented.
core::Status render(cli::Command& cmd, const Factory& factory, std::string_view raw,
                    const output::DetailProjection& projection);

// An in-memory value as indented JSON on standard output.
core::Status writeJSON(cli::Command& cmd, const nlohmann::ordered_json& value);

// An action report: the status line on standard error, or the value as JSON on standard output.
core::Status writeActionResult(cli::Command& cmd, const nlohmann::ordered_json& value,
                               std::string_view statusLine);

// Data lines on standard output, or the value as JSON.
core::Status writeDataResult(cli::Command& cmd, const nlohmann::ordered_json& value,
                             const std::vector<std::string>& lines);
// The same for a value that is already JSON text (it may carry an API record byte for byte).
core::Status writeRawDataResult(cli::Command& cmd, std::string_view rawJSON,
                                const std::vector<std::string>& lines);

// Proceeds with --yes; refuses without a terminal; otherwise asks. ErrAborted when declined.
core::Status confirmDestructive(cli::Command& cmd, bool yes, std::string_view prompt,
                                const std::function<bool()>& stdinIsTerminal);

// confirmDestructive with the factory's terminal test; a declined answer is reported here and
// yields false without an error.
core::Result<bool> confirmOrAbort(cli::Command& cmd, const Factory& factory, bool yes,
                                  std::string_view prompt);

core::Status confirmThenRender(cli::Command& cmd, const Factory& factory, bool yes,
                               std::string_view prompt,
                               const std::function<core::Result<std::string>()>& action,
                               std::string_view statusLine,
                               const output::DetailProjection& projection);

// The --yes flag of every command that asks before it acts, bound to `yes`; `usage` names
// the question it skips where that is not the plain confirmation.
void addYesFlag(cli::Command& cmd, bool* yes, std::string usage = "skip the confirmation prompt");

}  // namespace shelvora::cmd
