/*
 * Runs the backup commands that need the live account (create, restore and diff) and assembles the
 * whole backup group. Their run functions follow one pattern: build the API client, do the checks,
 * call the backup library, then pass the JSON result, the text lines and a failure text to
 * reportThenFail. An empty failure text means success. Warnings thus leave a full report behind
 * and still end the command with an error.
 */
#include <memory>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "backup/diff.hpp"
#include "backup/report.hpp"
#include "backup/restore.hpp"
#include "backup/sweep.hpp"
#include "backup/verify.hpp"
#include "cmd/api_client.hpp"
#include "cmd/backup_cmds.hpp"
#include "cmd/backup_run.hpp"
#include "cmd/build_info.hpp"
#include "cmd/commands.hpp"
#include "cmd/results.hpp"
#include "upload/uploader.hpp"

namespace shelvora::cmd {

namespace {

struct createOptions {
    bool full = false;
    bool verify = false;
};

// Takes the snapshot and, with --verify, checks it afterwards. Warnings from the first step do not
// prevent the second, since the snapshot exists either way.
core::Status runCreate(cli::Command& cmd, const Factory& factory, const std::string& repoDir,
                       const createOptions& opts) {
    auto api = clientFor(cmd, factory);
    if (!api)
        return core::Fail(api.error());
    // Must outlive the backup call: the options below hold a pointer to its lines and an observer
    // obtained from it.
    runOutput out(cmd, factory);
    backup::CreateOptions options;
    options.RepoDir = repoDir;
    options.Host = resolvedContext(cmd).Host;
    options.ContextName = resolvedContext(cmd).ContextName;
    options.CLIVersion = compiledBuildSettings().version;
    options.Full = opts.full;
    // File downloads go through a transport separate from `api`, so they do not carry the API
    // client's credentials.
    options.Downloads = plainTransport(factory);
    options.Progress = &out.lines();
    options.OnProgress = out.observer();
    auto summary = backup::Create(cmd.context(), *api, options);
    // Called before the result is looked at, so the progress output is ended on the error path as
    // well.
    out.finish();
    if (!summary)
        return core::Fail(summary.error());
    // Just one failure text is reported. It starts with the warnings, and a failed verification
    // further down overwrites it.
    std::string failure;
    if (!summary->Warnings.empty())
        failure = fmt::format(
            "backup completed with {} warning(s) — see manifest.json and README.md in {}",
            summary->Warnings.size(), summary->SnapshotDir);
    nlohmann::ordered_json result = backup::SummaryJSON(*summary);
    std::vector<std::string> lines{backup::CreateSummaryLine(*summary)};
    if (opts.verify) {
        auto verified = verifySnapshot(cmd, factory, summary->SnapshotDir);
        if (!verified)
            return core::Fail(verified.error());
        // The verification gets a key of its own, so the snapshot's fields keep their place
        // whether or not --verify was given.
        result["verify"] = backup::VerifyResultJSON(*verified);
        auto verifyText = backup::verifyLines(*verified);
        lines.insert(lines.end(), verifyText.begin(), verifyText.end());
        // A snapshot that does not hold what its manifest says is the graver news.
        if (!verified->Clean())
            failure = verifyFailure(*verified);
    }
    return reportThenFail(cmd, result, lines, failure);
}

// Restores a snapshot after a series of checks, all of which come before the first write: the
// manifest must load, a different host must be confirmed, and the target account must be empty.
core::Status runRestore(cli::Command& cmd, const Factory& factory, const std::string& dir,
                        bool yes) {
    auto api = clientFor(cmd, factory);
    if (!api)
        return core::Fail(api.error());
    auto manifest = loadSnapshot(dir);
    if (!manifest)
        return core::Fail(manifest.error());
    const std::string& target = resolvedContext(cmd).Host;
    // Compares the host strings exactly, so two spellings of one host count as different accounts
    // and lead to the question.
    if (manifest->Host != target) {
        auto proceed = confirmOrAbort(
            cmd, factory, yes,
            fmt::format("Snapshot is from {} but the target context points at {} (cross-account "
                        "restore). Continue?",
                        manifest->Host, target));
        // Two outcomes are kept apart: an error while asking fails the command, while a plain "no"
        // ends it successfully with nothing restored.
        if (!proceed)
            return core::Fail(proceed.error());
        if (!*proceed)
            return {};
    }
    // Returns the names of what it found in the account, which go into the message below. --yes
    // has no influence here; it answers just the cross-account question.
    auto occupied = backup::CheckEmpty(cmd.context(), *api);
    if (!occupied)
        return core::Fail(occupied.error());
    if (!occupied->empty())
        return core::Fail(fmt::format(
            "target account is not empty ({}) — v1 restores into empty accounts only; use the "
            "per-record recipes in the backup README for surgical recovery",
            fmt::join(*occupied, ", ")));

    // The uploader is given the transport by reference, so the pointer is declared first and is
    // destroyed after the uploader.
    auto transport = plainTransport(factory);
    upload::Uploader uploader(*transport);
    runOutput out(cmd, factory);
    backup::RestoreOptions options;
    options.SnapshotDir = dir;
    options.FormatVersion = manifest->FormatVersion;
    options.Progress = &out.lines();
    options.OnProgress = out.observer();
    auto summary = backup::Restore(cmd.context(), *api, uploader, options);
    out.finish();
    if (!summary)
        return core::Fail(summary.error());
    std::string failure;
    // Failed records take precedence over warnings: with 2 failed records and 5 warnings, the
    // closing error mentions the 2 failed ones. The warnings count decides only when no record
    // failed.
    if (!summary->Failed.empty())
        failure = fmt::format(
            "restore completed with {} failed record(s) — replay them "
            "individually with create -f (paths listed above)",
            summary->Failed.size());
    else if (!summary->Warnings.empty())
        failure = fmt::format(
            "restore completed with {} warning(s) — some records restored "
            "incompletely (listed above)",
            summary->Warnings.size());
    return reportThenFail(cmd, backup::RestoreSummaryJSON(*summary),
                          {backup::RestoreSummaryLine(*summary)}, failure);
}

// Compares a snapshot with the live account. Differences are the normal result and never set the
// failure text; only records that could not be compared do.
core::Status runDiff(cli::Command& cmd, const Factory& factory, const std::string& dir) {
    auto api = clientFor(cmd, factory);
    if (!api)
        return core::Fail(api.error());
    auto manifest = loadSnapshot(dir);
    if (!manifest)
        return core::Fail(manifest.error());
    const std::string& live = resolvedContext(cmd).Host;
    // A foreign host leads to a warning rather than a question, because a diff modifies nothing.
    // It is written to the error stream, which keeps the JSON on standard output parseable.
    if (manifest->Host != live) {
        cmd.err() << fmt::format(
            "warning: snapshot is from {} but the current context points at "
            "{} — every record will look created or deleted\n",
            manifest->Host, live);
    }
    // The error stream is passed along for the same reason: messages written during the comparison
    // must not mix with the result.
    auto result = backup::Diff(cmd.context(), *api, dir, manifest->FormatVersion, cmd.err());
    if (!result)
        return core::Fail(result.error());
    std::string failure;
    if (!result->Warnings.empty())
        failure = fmt::format(
            "diff completed with {} warning(s) — those snapshot records could "
            "not be compared (listed above)",
            result->Warnings.size());
    return reportThenFail(cmd, backup::DiffResultJSON(*result),
                          backup::diffLines(*manifest, live, *result), failure);
}

// Shown to users as the command's contract. The paragraph on exit codes has to stay in step with
// runDiff, where found differences leave the failure text empty.
constexpr const char* kDiffLongHelp =
    R"(Compare a snapshot against the LIVE account of the current context.

Reports per resource — publications, authorities, hard copies, collections —
which records were created, deleted or updated since the snapshot was taken.
Nothing in the account is modified.

This is ADVISORY, never a consistency proof. It compares each record's
updated_at timestamp, not its content, so it is blind to:

  - anything changed outside the API (a direct database edit);
  - the bytes of the snapshot's own asset and cover files.

The collections index is ordered by name, so a collection renamed while the diff
runs can shift across a page boundary and be reported wrongly. Diffing against a
fresh or unrelated account reports the entire catalogue as created and deleted.

Requires a format_version 2 snapshot — older ones stored no record timestamps.

The exit code never signals drift (ADR-0011 keeps three exit codes): branch on
the -o json output. It is non-zero only when the diff itself could not be
completed, e.g. an unreadable snapshot record.)";

std::unique_ptr<cli::Command> newBackupCreateCmd(const Factory& factory) {
    auto cmd = std::make_unique<cli::Command>();
    cmd->use = "create <repo-dir>";
    cmd->shortHelp = "Write a complete dated snapshot (copy-forward from the latest one)";
    cmd->args = cli::ExactArgs(1);
    cmd->example =
        "  shelvora backup create ~/backups/library\n"
        "  shelvora backup create ~/backups/library --verify -o json";
    // Shared between the flags, which write into it through raw pointers, and the run closure,
    // which keeps it alive.
    auto opts = std::make_shared<createOptions>();
    cmd->flags().addBool(&opts->full, "full", '\0', false,
                         "download everything; do not copy files forward from the previous "
                         "snapshot");
    cmd->flags().addBool(&opts->verify, "verify", '\0', false,
                         "re-read the finished snapshot and check every file against its "
                         "manifest");
    cmd->run = [&factory, opts](cli::Command& self, const cli::Args& args) {
        // args[0] can be read without a check because ExactArgs(1) has already refused any other
        // number of arguments.
        return runCreate(self, factory, args[0], *opts);
    };
    return cmd;
}

struct restoreOptions {
    bool yes = false;
};

std::unique_ptr<cli::Command> newBackupRestoreCmd(const Factory& factory) {
    auto cmd = std::make_unique<cli::Command>();
    cmd->use = "restore <snapshot-dir>";
    cmd->example =
        "  shelvora backup restore ~/backups/acme/2025-03-07T14-05-09Z\n"
        "  shelvora backup restore ~/backups/acme/2025-03-07T14-05-09Z --yes";
    cmd->shortHelp = "Replay a whole snapshot into the current (EMPTY) account";
    cmd->args = cli::ExactArgs(1);
    auto opts = std::make_shared<restoreOptions>();
    // Passes its own help text because this flag skips the cross-account question alone, not the
    // check for an empty account.
    addYesFlag(*cmd, &opts->yes, "skip the cross-account confirmation prompt");
    cmd->run = [&factory, opts](cli::Command& self, const cli::Args& args) {
        return runRestore(self, factory, args[0], opts->yes);
    };
    return cmd;
}

std::unique_ptr<cli::Command> newBackupDiffCmd(const Factory& factory) {
    auto cmd = std::make_unique<cli::Command>();
    cmd->use = "diff <snapshot-dir>";
    cmd->example =
        "  shelvora backup diff ~/backups/acme/2025-03-07T14-05-09Z\n"
        "  shelvora backup diff ~/backups/acme/2025-03-07T14-05-09Z -o json --jq .resources";
    cmd->shortHelp = "Report what changed in the live account since a snapshot (advisory)";
    cmd->longHelp = kDiffLongHelp;
    cmd->args = cli::ExactArgs(1);
    cmd->run = [&factory](cli::Command& self, const cli::Args& args) {
        return runDiff(self, factory, args[0]);
    };
    return cmd;
}

}  // namespace

std::unique_ptr<cli::Command> newBackupCmd(const Factory& factory) {
    auto group = newGroupCmd("backup", "Account backup and restore");
    // The subcommands are added by a callback instead of right away, so the factory, captured by
    // reference, must still exist when the group calls it.
    group->addCommandsLater([&factory](cli::Command& self) {
        self.addCommand(newBackupCreateCmd(factory));
        self.addCommand(newBackupRestoreCmd(factory));
        self.addCommand(newBackupDiffCmd(factory));
        self.addCommand(newBackupVerifyCmd(factory));
        self.addCommand(newBackupListCmd(factory));
        self.addCommand(newBackupPruneCmd(factory));
    });
    return group;
}

}  // namespace shelvora::cmd
