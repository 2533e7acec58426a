/*
 * Gives snapshot commands their common steps: choosing where a long run writes, loading the
 * manifest of a directory argument, and ending with a printed result plus an optional failure. A
 * caller makes a runOutput, passes its observer to the run, and calls finish before printing
 * anything else.
 */
#include "cmd/backup_run.hpp"

#include <fmt/format.h>

#include "cmd/progress_status.hpp"
#include "cmd/results.hpp"
#include "cmd/run_context.hpp"
#include "cmd/usage.hpp"
#include "platform/file_system.hpp"

namespace shelvora::cmd {

runOutput::runOutput(cli::Command& cmd, const Factory& factory) {
    if (factory.io.stderrIsTerminal)
        line_ = std::make_unique<progressLine>(cmd.err());
    // Not owned: it points into line_ or at the command's error stream, so the command must
    // outlive this object.
    lines_ = line_ ? &line_->lines() : &cmd.err();
}

backup::ProgressFunc runOutput::observer() {
    if (!line_)
        return {};
    // The callback holds a raw pointer to the progress line, so it must not run after this
    // runOutput is gone.
    return [line = line_.get()](const backup::Progress& done) {
        line->update([done](auto elapsed) { return backupStatus(done, elapsed); });
    };
}

void runOutput::finish() {
    if (line_)
        line_->erase();
}

const config::Resolved& resolvedContext(const cli::Command& cmd) {
    // Static because a reference to it is returned.
    static const config::Resolved none;
    const config::Resolved* r = resolvedOf(cmd);
    return r != nullptr ? *r : none;
}

core::Result<backup::Manifest> loadSnapshot(const std::string& dir) {
    auto manifest = backup::LoadManifest(platform::RealFileSystem(), dir);
    if (manifest)
        return manifest;
    const core::Error& err = manifest.error();
    if (core::Is(err, backup::ErrUnsupportedFormatVersion()))
        return core::Fail(usageErrWrapping(
            fmt::format("{} was written by a newer shelvora: {}", dir, err.text()), err));
    return core::Fail(usageErrWrapping(
        fmt::format("{} is not a complete snapshot (no readable manifest): {}", dir, err.text()),
        err));
}

core::Status reportThenFail(cli::Command& cmd, const nlohmann::ordered_json& value,
                            const std::vector<std::string>& lines, const std::string& failure) {
    // A failed write is returned at once, so it takes precedence over `failure`.
    if (auto written = writeDataResult(cmd, value, lines); !written)
        return written;
    if (!failure.empty())
        return core::Fail(failure);
    return {};
}

}  // namespace shelvora::cmd
