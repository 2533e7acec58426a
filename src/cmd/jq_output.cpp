/*
 * Puts a jq filter in front of a command's standard output and settles the run's status
 * afterwards. Installation has to come before the command writes, and finishing after it returns.
 * The two share the filter stream held in the run notes, which must live as long as the command
 * writes to it. With no filter installed, the command's status passes through unchanged.
 */
#include "cmd/jq_output.hpp"

#include "cmd/usage.hpp"
#include "cmd/view_opts.hpp"
#include "core/text.hpp"

namespace shelvora::cmd {

core::Status installJQFilter(const Factory& factory, cli::Command& cmd,
                             config::Resolved& resolved) {
    const auto& jq = factory.globals->jq;
    if (!jq.given)
        return {};
    const auto& output = factory.globals->output;
    // Only an explicit -o other than json conflicts with --jq; whatever format `resolved` held is
    // overwritten below.
    if (output.given && output.value != "json") {
        return core::Fail(usageErrf("--jq filters JSON output and cannot be used with -o {}",
                                    core::Quote(output.value)));
    }
    const auto* notes = cmd.context().value(runNotesKey);
    if (notes == nullptr)
        return {};
    // Asked before the stream is swapped: who reads the command's real standard output.
    const bool terminal = jsonReaderFor(cmd, factory) == output::JSONReader::Terminal;
    auto filter = jqfilter::Filter::Compile(jq.value, {.indent = terminal, .terminal = terminal});
    if (!filter)
        return core::Fail(filter.error());
    resolved.Output = "json";
    (*notes)->jqOutput = std::make_shared<jqfilter::FilterStream>(std::move(*filter), cmd.out());
    cmd.setOut(*(*notes)->jqOutput);
    return {};
}

core::Status finishJQFilter(runNotes& notes, core::Status commandStatus) {
    auto& filtered = notes.jqOutput;
    if (!filtered)
        return commandStatus;
    if (commandStatus)
        return filtered->Finish();
    // What the command completed before it failed is still passed on.
    filtered->flush();
    if (const auto& failure = filtered->Failure())
        return core::Fail(*failure);
    return commandStatus;
}

}  // namespace shelvora::cmd
