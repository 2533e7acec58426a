/*
 * Implements `backup verify`: the snapshot's manifest is loaded, the files are checked against it
 * while progress is shown, and the outcome is printed. An error from loading or from the check
 * itself ends the command without a report. Differences found in the files arrive as a normal
 * result, which is printed first and then fails the command.
 */
#include <fmt/format.h>

#include "cmd/backup_cmds.hpp"
#include "cmd/backup_run.hpp"

namespace shelvora::cmd {

core::Result<backup::VerifyResult> verifySnapshot(cli::Command& cmd, const Factory& factory,
                                                  const std::string& dir) {
    // Loaded before runOutput exists, so a wrong argument ends the command before a progress line
    // is made.
    auto manifest = loadSnapshot(dir);
    if (!manifest)
        return core::Fail(manifest.error());
    runOutput out(cmd, factory);
    backup::VerifyOptions options;
    options.OnProgress = out.observer();
    auto result = backup::Verify(cmd.context(), dir, *manifest, options);
    // Called before the result is examined, so the progress line is erased on success and on error
    // alike.
    out.finish();
    return result;
}

// With two missing files and one mismatched, the text reads "2 missing, 0 extra and 1 mismatched
// file(s)".
std::string verifyFailure(const backup::VerifyResult& r) {
    return fmt::format(
        "verification failed: {} missing, {} extra and {} mismatched file(s) in {} (listed above)",
        r.Missing.size(), r.Extra.size(), r.Mismatched.size(), r.SnapshotDir);
}

std::unique_ptr<cli::Command> newBackupVerifyCmd(const Factory& factory) {
    auto cmd = std::make_unique<cli::Command>();
    cmd->use = "verify <snapshot-dir>";
    cmd->shortHelp = "Re-hash every file of a snapshot against its manifest";
    cmd->longHelp =
        R"(Read every file of a snapshot again and check its size, SHA-256 and, where the
manifest records one, MD5. Files the manifest lists but the folder lacks are
reported as missing, files the folder holds but the manifest does not list as
extra, and files whose bytes differ as mismatched; a file that differs is read
a second time before it counts. Nothing is sent to the service.

The exit code is 0 only when every file matches.)";
    cmd->example =
        "  shelvora backup verify ~/backups/library/2025-03-07T14-05-09Z\n"
        "  shelvora backup verify ~/backups/library/2025-03-07T14-05-09Z -o json";
    cmd->args = cli::ExactArgs(1);
    cmd->run = [&factory](cli::Command& self, const cli::Args& args) -> core::Status {
        auto result = verifySnapshot(self, factory, args[0]);
        if (!result)
            return core::Fail(result.error());
        // An empty failure text means success to reportThenFail, so the choice here decides the
        // exit status but not what is printed.
        return reportThenFail(self, backup::VerifyResultJSON(*result), backup::verifyLines(*result),
                              result->Clean() ? "" : verifyFailure(*result));
    };
    return cmd;
}

}  // namespace shelvora::cmd
