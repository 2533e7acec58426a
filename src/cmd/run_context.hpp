#pragma once

#include "cli/command.hpp"
#include "cmd/factory.hpp"
#include "config/config.hpp"

namespace shelvora::cmd {

// Where the root's pre-run hook leaves the resolved configuration of this run.
inline constexpr core::ContextKey<config::Resolved> resolvedKey{"resolved-config"};
// The factory of this run, so shared writers reach the streams and terminal test.
inline constexpr core::ContextKey<const Factory*> factoryKey{"factory"};

// The resolved configuration, or nullptr when the pre-run hook did not run.
inline const config::Resolved* resolvedOf(const cli::Command& cmd) {
    return cmd.context().value(resolvedKey);
}

inline const Factory& factoryOf(const cli::Command& cmd) {
    return **cmd.context().value(factoryKey);
}

}  // namespace shelvora::cmd
