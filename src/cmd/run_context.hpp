#pragma once

#include <atomic>
#include <memory>

#include "cli/command.hpp"
#include "config/config.hpp"
#include "jqfilter/filter_stream.hpp"

namespace shelvora::cmd {

// Where the root's pre-run hook leaves the resolved configuration of this run.
inline constexpr core::ContextKey<config::Resolved> resolvedKey{"resolved-config"};

// What a run's trace needs to know beyond the command's result. A declined confirmation ends
// the command without an error (exit code 0, nothing done), yet the trace reports it as such
// rather than as an ordinary success.
struct runNotes {
    std::atomic<bool> declined{false};
    // With --jq, what stands between the command and standard output until the run ends.
    std::shared_ptr<jqfilter::FilterStream> jqOutput;
};
inline constexpr core::ContextKey<std::shared_ptr<runNotes>> runNotesKey{"run-notes"};

// The resolved configuration, or nullptr when the pre-run hook did not run.
inline const config::Resolved* resolvedOf(const cli::Command& cmd) {
    return cmd.context().value(resolvedKey);
}

}  // namespace shelvora::cmd
