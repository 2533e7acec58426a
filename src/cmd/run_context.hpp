#pragma once

#include "cli/command.hpp"
#include "config/config.hpp"

namespace shelvora::cmd {

// Where the root's pre-run hook leaves the resolved configuration of this run.
inline constexpr core::ContextKey<config::Resolved> resolvedKey{"resolved-config"};

// The resolved configuration, or nullptr when the pre-run hook did not run.
inline const config::Resolved* resolvedOf(const cli::Command& cmd) {
    return cmd.context().value(resolvedKey);
}

}  // namespace shelvora::cmd
