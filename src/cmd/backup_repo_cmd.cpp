/*
 * Lists and prunes the snapshot folders of a local backup repository, without contacting the
 * service. Listing reads the snapshots and writes them as a table or as JSON records. Pruning
 * validates the policy, takes the repository lock, plans, shows the plan, asks, and only then
 * deletes; the lock has to come before the listing on which the plan rests. Plan and leftover
 * folders travel together through the counting, text and JSON helpers, so that the three agree on
 * what goes.
 */
#include <fmt/format.h>

#include "backup/repository.hpp"
#include "backup/retention.hpp"
#include "cmd/backup_cmds.hpp"
#include "cmd/results.hpp"
#include "cmd/usage.hpp"
#include "core/json_encode.hpp"
#include "output/columns.hpp"
#include "output/ndjson.hpp"
#include "output/value.hpp"
#include "output/write.hpp"
#include "platform/local_zone.hpp"

namespace shelvora::cmd {

namespace {

// Gives the read errors of both commands the same prefix, naming the repository the user typed.
core::Error repositoryError(const std::string& repoDir, const core::Error& err) {
    return core::Wrap(fmt::format("read repository {}", repoDir), err);
}

core::Result<std::vector<backup::SnapshotInfo>> listRepository(const std::string& repoDir) {
    auto snapshots = backup::ListSnapshots(platform::RealFileSystem(), repoDir);
    if (!snapshots)
        return core::Fail(repositoryError(repoDir, snapshots.error()));
    return snapshots;
}

std::string stateText(const backup::SnapshotInfo& s) {
    // There is no default case, so compilers that check switches over enums can point here when a
    // state is added. The empty text after the switch is reached only by a value outside the enum.
    switch (s.State) {
        case backup::SnapshotState::Complete:
            return "complete";
        case backup::SnapshotState::Incomplete:
            return "incomplete (no manifest)";
        case backup::SnapshotState::Unreadable:
            return "unreadable manifest: " + s.Problem;
    }
    return "";
}

core::Status writeSnapshotTable(cli::Command& cmd, const std::vector<backup::SnapshotInfo>& all) {
    output::AlignedColumns table;
    table.addRow({"SNAPSHOT", "HOST", "VERSION", "RECORDS", "FILES", "SIZE", "STATE"});
    for (const backup::SnapshotInfo& s : all) {
        // Host, version and counts come from the manifest, so a folder without a readable one gets
        // dashes. The row still has seven cells, which keeps the state in its own column.
        if (s.State != backup::SnapshotState::Complete) {
            table.addRow({s.Name, "-", "-", "-", "-", "-", stateText(s)});
            continue;
        }
        // HumanizeBytes takes a JSON value, since it also serves as a renderer for record fields;
        // hence the wrapping of the plain number.
        table.addRow({s.Name, s.Host, s.CLIVersion, std::to_string(s.Records),
                      std::to_string(s.Files), output::HumanizeBytes(nlohmann::json(s.Bytes)),
                      stateText(s)});
    }
    return table.flush(cmd.out());
}

// One compact JSON record per snapshot, through the same writer as every other listing.
core::Status writeSnapshotRecords(cli::Command& cmd, const std::vector<backup::SnapshotInfo>& all) {
    // Everything is encoded before the first byte is written, so an encoding error leaves no
    // partial listing on the output.
    std::vector<std::string> records;
    for (const backup::SnapshotInfo& s : all) {
        auto encoded = core::json::Encode(backup::SnapshotInfoJSON(s));
        if (!encoded)
            return core::Fail(encoded.error());
        records.push_back(std::move(*encoded));
    }
    output::NDJSON writer(cmd.out());
    if (auto written = writer.WritePage(records); !written)
        return written;
    return writer.Finish({});
}

core::Status runList(cli::Command& cmd, const std::string& repoDir) {
    auto snapshots = listRepository(repoDir);
    if (!snapshots)
        return core::Fail(snapshots.error());
    auto format = resolveFormat(cmd);
    if (!format)
        return core::Fail(format.error());
    // The JSON branch comes before the test for an empty repository: a script then gets zero
    // records instead of the sentence meant for people.
    if (*format == output::Format::Json)
        return writeSnapshotRecords(cmd, *snapshots);
    if (snapshots->empty())
        return output::writeAll(cmd.out(), fmt::format("No snapshots in {}\n", repoDir));
    return writeSnapshotTable(cmd, *snapshots);
}

// Storage for the prune flags, owned jointly by the command's run closure.
struct pruneOptions {
    backup::RetentionPolicy policy;
    bool dryRun = false;
    bool yes = false;
};

// Accepts a policy only if no count is negative and at least one rule is switched on. A count of 0
// means that its rule is off, so four zeros are refused.
core::Status checkPolicy(const backup::RetentionPolicy& p) {
    // Negative values are looked for first, so --keep-last -1 is reported by its flag name instead
    // of as a missing rule. A new retention rule needs an entry in this list.
    for (auto [flag, value] :
         {std::pair{"keep-last", p.Last}, std::pair{"keep-daily", p.Daily},
          std::pair{"keep-weekly", p.Weekly}, std::pair{"keep-monthly", p.Monthly}}) {
        if (value < 0)
            return core::Fail(usageErrf("--{} must not be negative (got {})", flag, value));
    }
    if (!p.keepsAnything())
        return core::Fail(usageErr(
            "give at least one of --keep-last, --keep-daily, --keep-weekly, --keep-monthly"));
    return {};
}

// Counts the folders that will go: every leftover plus each planned snapshot not marked Keep. With
// 1 leftover and a plan of 3 kept and 2 dropped, the result is 3.
std::size_t removals(const std::vector<backup::PruneDecision>& plan,
                     const std::vector<std::string>& leftovers) {
    std::size_t n = leftovers.size();
    for (const auto& d : plan)
        n += d.Keep ? 0 : 1;
    return n;
}

std::vector<std::string> planLines(const std::vector<backup::PruneDecision>& plan,
                                   const std::vector<std::string>& leftovers) {
    output::AlignedColumns table;
    for (const backup::PruneDecision& d : plan) {
        std::vector<std::string> row{d.Keep ? "keep" : "remove", d.Name};
        // A decision without reasons gets a row of two cells, not an empty third one.
        if (!d.Reasons.empty())
            row.push_back(fmt::format("{}", fmt::join(d.Reasons, ", ")));
        table.addRow(std::move(row));
    }
    for (const std::string& name : leftovers)
        table.addRow({"remove", name, "left by an interrupted prune"});
    std::vector<std::string> lines;
    std::string text = table.render();
    // Splits the rendered table back into lines. For "a\nb" the first pass takes "a" and moves to
    // index 2; the second finds no newline, takes the rest and ends the loop. A trailing newline
    // adds no empty line, because the start then equals the text's size.
    for (std::size_t start = 0; start < text.size();) {
        std::size_t end = text.find('\n', start);
        lines.push_back(text.substr(start, end - start));
        start = end == std::string::npos ? text.size() : end + 1;
    }
    return lines;
}

nlohmann::ordered_json planJSON(const std::string& repoDir, bool dryRun,
                                const std::vector<backup::PruneDecision>& plan,
                                const std::vector<std::string>& leftovers) {
    using Json = nlohmann::ordered_json;
    // Both start as arrays, so an empty one is printed as [] and not as null; readers of the JSON
    // can loop over either without a check.
    Json kept = Json::array(), removed = Json::array();
    for (const backup::PruneDecision& d : plan)
        (d.Keep ? kept : removed).push_back(Json{{"name", d.Name}, {"reasons", d.Reasons}});
    for (const std::string& name : leftovers)
        removed.push_back(Json{{"name", name}, {"reasons", {"left by an interrupted prune"}}});
    return Json{{"repo", repoDir}, {"dry_run", dryRun}, {"kept", kept}, {"removed", removed}};
}

// Removes what the policy does not keep. Any error before the deletion loops returns with every
// snapshot folder still in place; an error inside them stops at once, with earlier folders already
// gone and later ones untouched.
core::Status runPrune(cli::Command& cmd, const Factory& factory, const std::string& repoDir,
                      const pruneOptions& opts) {
    // The policy is checked before the disk is touched, so a wrong flag is reported even if the
    // repository does not exist.
    if (auto checked = checkPolicy(opts.policy); !checked)
        return checked;
    platform::FileSystem& fs = platform::RealFileSystem();
    // A repository that is not there is named as such, not as a lock file that cannot be made.
    if (auto present = fs.listDir(repoDir); !present)
        return core::Fail(repositoryError(repoDir, present.error()));
    // A dry run changes nothing, not even the lock file; what it shows may differ from a real
    // prune only by the folders of a backup that finishes in between.
    std::optional<platform::FileLock> lock;
    // The lock object lives until the function returns, so it also covers the wait for the user's
    // answer and the deletions. Releasing it earlier would let a backup change the repository
    // after the plan was made.
    if (!opts.dryRun) {
        auto taken = backup::LockRepository(repoDir, platform::FileLock::Mode::Exclusive);
        if (!taken)
            return core::Fail(taken.error());
        lock.emplace(std::move(*taken));
    }
    // Read under the lock in a real prune, so the plan describes the folders as they stay until
    // the deletion.
    auto snapshots = listRepository(repoDir);
    if (!snapshots)
        return core::Fail(snapshots.error());
    // Folders of an earlier, interrupted prune are kept apart from the snapshots: no retention
    // rule applies to them, and they always go.
    auto leftovers = backup::LeftoverPruneFolders(fs, repoDir);
    if (!leftovers)
        return core::Fail(repositoryError(repoDir, leftovers.error()));
    // The offset is asked for each point in time, because daylight saving changes it over the
    // year. It decides the calendar day: a snapshot from 23:30 UTC with an offset of 3600 seconds
    // falls at 00:30 on the next local day.
    auto plan = backup::PlanPrune(*snapshots, opts.policy, [](core::SystemTime t) {
        return platform::LocalZoneAt(t).offsetSeconds;
    });
    const std::size_t toRemove = removals(plan, *leftovers);
    auto format = resolveFormat(cmd);
    if (!format)
        return core::Fail(format.error());
    const bool json = *format == output::Format::Json;

    // Both cases end here without a question. For a plan of 5 with 2 to drop and 1 leftover, a dry
    // run says "Would remove 3 of 6 folder(s)".
    if (opts.dryRun || toRemove == 0) {
        std::vector<std::string> lines = planLines(plan, *leftovers);
        lines.push_back(opts.dryRun ? fmt::format("Would remove {} of {} folder(s) in {}", toRemove,
                                                  plan.size() + leftovers->size(), repoDir)
                                    : fmt::format("Nothing to remove in {}", repoDir));
        return writeDataResult(cmd, planJSON(repoDir, opts.dryRun, plan, *leftovers), lines);
    }
    // The plan goes before the question, so the answer is given knowing what goes.
    if (!json) {
        std::string text;
        for (const std::string& line : planLines(plan, *leftovers))
            text += line + "\n";
        if (auto written = output::writeAll(cmd.out(), text); !written)
            return written;
    }
    auto proceed =
        confirmOrAbort(cmd, factory, opts.yes,
                       fmt::format("Remove {} snapshot folder(s) from {}?", toRemove, repoDir));
    if (!proceed)
        return core::Fail(proceed.error());
    // A refusal counts as a normal end of the command, with nothing removed.
    if (!*proceed)
        return {};

    // Leftovers have already been given up by an earlier run, so they are deleted as plain folder
    // trees, ahead of the snapshots.
    for (const std::string& name : *leftovers) {
        if (auto removed = platform::RemoveTree(fs, platform::JoinPath(repoDir, name)); !removed)
            return core::Fail(core::Wrap(fmt::format("remove {}", name), removed.error()));
    }
    for (const backup::PruneDecision& d : plan) {
        if (d.Keep)
            continue;
        // Snapshots go through RemoveSnapshot instead of RemoveTree, as the help text promises
        // that a folder loses its manifest before anything else.
        if (auto removed = backup::RemoveSnapshot(fs, repoDir, d.Name); !removed)
            return core::Fail(
                core::Wrap(fmt::format("remove snapshot {}", d.Name), removed.error()));
    }
    // The leftovers cancel out in the kept count, since they are all part of toRemove: with 5
    // planned, 1 leftover and 3 removed, 3 are kept.
    std::string done = fmt::format("Removed {} folder(s) from {}, kept {}", toRemove, repoDir,
                                   plan.size() + leftovers->size() - toRemove);
    // The literal false is right because a dry run has returned long before this point.
    if (json)
        return writeJSON(cmd, planJSON(repoDir, false, plan, *leftovers));
    return output::writeAll(cmd.out(), done + "\n");
}

}  // namespace

// The factory goes unused: listing needs neither a client nor a question, so the closure captures
// nothing.
std::unique_ptr<cli::Command> newBackupListCmd(const Factory&) {
    auto cmd = std::make_unique<cli::Command>();
    cmd->use = "list <repo-dir>";
    cmd->shortHelp = "List the snapshots of a backup repository, oldest first";
    cmd->longHelp =
        R"(One line per snapshot folder, oldest first: its name, the host it was taken from,
the version of the CLI that wrote it, its record and file counts, the bytes of
its files, and whether it is complete. A folder without manifest.json is an
incomplete snapshot (an interrupted or failed run); one whose manifest cannot be
read is shown with the reason. Only the manifests are read; use
`shelvora backup verify` to check the files themselves.)";
    cmd->example =
        "  shelvora backup list ~/backups/library\n"
        "  shelvora backup list ~/backups/library -o json";
    cmd->args = cli::ExactArgs(1);
    cmd->run = [](cli::Command& self, const cli::Args& args) { return runList(self, args[0]); };
    return cmd;
}

std::unique_ptr<cli::Command> newBackupPruneCmd(const Factory& factory) {
    auto cmd = std::make_unique<cli::Command>();
    cmd->use = "prune <repo-dir>";
    cmd->shortHelp = "Remove the snapshots that no retention rule keeps";
    cmd->longHelp =
        R"(Keep the snapshots that any of the --keep rules selects and remove the others.
--keep-last N keeps the N newest snapshots; --keep-daily, --keep-weekly and
--keep-monthly N keep the newest snapshot of each of the N latest days, weeks
(Monday to Sunday) and months that have one, in local time. The rules apply to
each host's snapshots on their own, and the newest complete snapshot of a host
is always kept.

Incomplete folders (no manifest) are removed when they are older than the newest
complete snapshot; folders whose manifest cannot be read are never touched. A
prune refuses to start while a backup create writes into the repository.
Each folder loses its manifest before anything else, so an interrupted prune
never leaves a partly removed folder that looks complete.)";
    cmd->example =
        "  shelvora backup prune ~/backups/library --keep-daily 7 --keep-monthly 12 --dry-run\n"
        "  shelvora backup prune ~/backups/library --keep-last 3 --keep-weekly 8 --yes";
    cmd->args = cli::ExactArgs(1);
    auto opts = std::make_shared<pruneOptions>();
    // The four counts default to 0, which means "rule off". Running the command without any of
    // them therefore ends in checkPolicy's usage error and never reaches the repository.
    cmd->flags().addInt(&opts->policy.Last, "keep-last", '\0', 0, "keep the N newest snapshots");
    cmd->flags().addInt(&opts->policy.Daily, "keep-daily", '\0', 0,
                        "keep the newest snapshot of each of the N latest days");
    cmd->flags().addInt(&opts->policy.Weekly, "keep-weekly", '\0', 0,
                        "keep the newest snapshot of each of the N latest weeks");
    cmd->flags().addInt(&opts->policy.Monthly, "keep-monthly", '\0', 0,
                        "keep the newest snapshot of each of the N latest months");
    cmd->flags().addBool(&opts->dryRun, "dry-run", '\0', false,
                         "show what would be removed and change nothing");
    addYesFlag(*cmd, &opts->yes);
    // The closure shares ownership of the options the flags write into, and refers to the factory,
    // which has to outlive the command.
    cmd->run = [&factory, opts](cli::Command& self, const cli::Args& args) {
        return runPrune(self, factory, args[0], *opts);
    };
    return cmd;
}

}  // namespace shelvora::cmd
