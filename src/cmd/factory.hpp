#pragma once

#include <functional>

#include "config/config.hpp"
#include "core/env.hpp"
#include "core/io.hpp"

namespace shelvora::cmd {

// Everything a command reaches outside itself. The process entry builds one from the real
// process; tests build one from string streams, a map environment and a temporary folder.
struct Factory {
    core::IOStreams io;
    const core::Env& env;
    // Whether standard input is an interactive terminal; replaceable so confirmations can be
    // tested without a terminal.
    std::function<bool()> stdinIsTerminal;
    // Only the real process turns SIGINT/SIGTERM into cancellation.
    bool captureSignals = false;

    config::Store configStore() const { return config::Store(env); }
};

}  // namespace shelvora::cmd
