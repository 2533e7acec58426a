#pragma once

#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "backup/manifest.hpp"
#include "cli/command.hpp"
#include "cmd/factory.hpp"
#include "cmd/progress_line.hpp"
#include "config/config.hpp"
#include "core/result.hpp"

namespace shelvora::cmd {

// What the backup commands share: where a long run writes, how a snapshot argument is
// checked, and how a result that carries problems ends the command.

// Where a long run writes its lines: standard error as it is, or, when that is a terminal,
// through a progress line that keeps the latest totals in view.
class runOutput {
  public:
    runOutput(cli::Command& cmd, const Factory& factory);

    std::ostream& lines() { return *lines_; }
    // Empty when nothing is shown, so the run pays nothing for it.
    backup::ProgressFunc observer();
    // Before the summary or the error: the terminal keeps no half-drawn status.
    void finish();

  private:
    std::unique_ptr<progressLine> line_;
    std::ostream* lines_ = nullptr;
};

// The resolved context of the run (empty when none was resolved).
const config::Resolved& resolvedContext(const cli::Command& cmd);

// The manifest of a snapshot that a command is about to read: anything but a complete
// snapshot this program can read is a wrong argument.
core::Result<backup::Manifest> loadSnapshot(const std::string& dir);

// Prints the result, then ends the run with `failure` when there is one: a completed run whose
// records did not all make it exits non-zero although its result was printed.
core::Status reportThenFail(cli::Command& cmd, const nlohmann::ordered_json& value,
                            const std::vector<std::string>& lines, const std::string& failure);

}  // namespace shelvora::cmd
