/*
 * Derives how output should look from the stream the command writes to and from its resolved
 * configuration.
 */
#include "cmd/view_opts.hpp"

#include "client/hosts.hpp"
#include "cmd/run_context.hpp"

namespace shelvora::cmd {

output::ViewOpts viewOptsForCmd(const cli::Command& cmd, const Factory& factory) {
    auto opts = output::viewOptsFor(factory.io, cmd.out(), factory.env);
    // Without a resolved configuration WebBase keeps the value viewOptsFor gave it.
    if (const config::Resolved* resolved = resolvedOf(cmd)) {
        opts.WebBase = client::webBase(resolved->Host);
    }
    return opts;
}

output::JSONReader jsonReaderFor(const cli::Command& cmd, const Factory& factory) {
    // Comparing addresses matters: if the command's output was replaced by another stream, the
    // reader counts as a program even when standard output is a terminal.
    const bool terminal = &cmd.out() == factory.io.out && factory.io.stdoutIsTerminal;
    return terminal ? output::JSONReader::Terminal : output::JSONReader::Program;
}

}  // namespace shelvora::cmd
