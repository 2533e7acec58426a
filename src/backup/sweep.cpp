/*
 * Runs one backup from start to finish: it looks for a previous snapshot to copy from, makes the
 * new folder, and gives both to one sweepState that the later steps share. Publications go first
 * because the hard copy step checks the shared file list for the publication each copy belongs to.
 * Counts, files and warnings gather in that state, which is read once to judge the publication
 * failures and once more to fill the manifest. A run that stops early therefore leaves a folder
 * without a manifest.
 */
#include "backup/sweep.hpp"

#include <sstream>

#include <fmt/format.h>

#include "backup/lists.hpp"
#include "backup/pool.hpp"
#include "backup/readme.hpp"
#include "backup/repository.hpp"
#include "backup/sweep_state.hpp"
#include "platform/local_zone.hpp"

namespace shelvora::backup {

namespace {

// Publication ids in listing order.
core::Result<std::vector<std::int64_t>> collectPublicationIDs(const core::Context& ctx,
                                                              const client::Client& api) {
    std::vector<std::int64_t> ids;
    // The whole listing is read before the first publication is fetched, so the pool gets a fixed
    // number of jobs. One id that does not decode ends the listing and with it the run, while a
    // publication that cannot be fetched only adds to the failures.
    auto listed =
        walkList(ctx, api, kPublicationsAll, [&ids](std::string_view raw) -> core::Status {
            auto id = decodePublicationID(raw);
            if (!id)
                return core::Fail(core::Wrap("decode publication id", id.error()));
            ids.push_back(*id);
            return {};
        });
    if (!listed)
        return core::Fail(listed.error());
    return ids;
}

}  // namespace

core::Result<std::int64_t> decodePublicationID(std::string_view raw) {
    // The JSON library throws on malformed text, and callers expect a Result, so exceptions end
    // here.
    try {
        auto doc = nlohmann::json::parse(raw);
        // A document that is not an object takes the same path as a missing or null id: `[]` and
        // `{"name":"x"}` both give 0, while `{"id":"7"}` is an error.
        auto id = doc.is_object() ? doc.find("id") : doc.end();
        if (id == doc.end() || id->is_null())
            return std::int64_t{0};
        if (!id->is_number_integer())
            return core::Fail(fmt::format("id: want an integer, got {}", id->type_name()));
        return id->get<std::int64_t>();
    } catch (const std::exception& e) {
        return core::Fail(e.what());
    }
}

core::Result<Summary> Create(const core::Context& ctx, const client::Client& api,
                             const CreateOptions& options) {
    if (!options.Downloads)
        return core::Fail("backup: no transport for downloads was given");
    platform::FileSystem& fs = options.FS != nullptr ? *options.FS : platform::RealFileSystem();
    // Declared at function level so that the reference below stays valid for the whole run when
    // the caller wants no output.
    std::ostringstream discarded;
    std::ostream& progress = options.Progress != nullptr ? *options.Progress : discarded;

    // The shared lock keeps a prune from removing the previous snapshot while files are copied
    // from it, or this run's unfinished folder; other backups may run alongside.
    if (auto made = fs.makeDirs(options.RepoDir, kDirMode); !made)
        return core::Fail(core::Wrap("create snapshot dir", made.error()));
    auto lock = LockRepository(options.RepoDir, platform::FileLock::Mode::Shared);
    if (!lock)
        return core::Fail(lock.error());

    PreviousSnapshot previous;
    if (!options.Full) {
        // The search runs before the new folder is made, so this run's own folder cannot turn up
        // in it.
        auto found = FindPrevious(fs, options.RepoDir, options.Host, progress);
        if (!found)
            return core::Fail(core::Wrap("find previous snapshot", found.error()));
        previous = std::move(*found);
    }

    // The clock is read once here: the same instant names the folder and becomes StartedAt in the
    // manifest.
    const core::ZonedTime started = options.Now ? options.Now() : platform::LocalNow();
    Layout layout{platform::JoinPath(options.RepoDir, SnapshotDirName(started.instant))};
    // A folder of that name is a run started in the same second: writing into it would mix
    // two runs and could change files of a snapshot whose manifest already vouches for them.
    if (fs.listDir(layout.Root))
        return core::Fail(core::Wrap("create snapshot dir",
                                     core::Error(fmt::format("{} already exists", layout.Root))));
    if (auto made = fs.makeDirs(layout.Root, kDirMode); !made)
        return core::Fail(core::Wrap("create snapshot dir", made.error()));

    FileStore store(options.Downloads, fs, options.Wait ? options.Wait : realWait);
    sweepState state(api, store, layout, previous.Manifest,
                     platform::JoinPath(options.RepoDir, previous.Name), options.Full,
                     options.Progress, options.OnProgress);

    auto ids = collectPublicationIDs(ctx, api);
    if (!ids)
        return core::Fail(core::Wrap("list publications", ids.error()));
    // Jobs are indexes into `ids`, which nothing changes while the workers read it.
    runPool(ctx, ids->size(), kWorkers,
            [&](std::size_t i) { state.backupPublication(ctx, (*ids)[i]); });
    // Tested before the failure ratio, so a cancelled run reports the cancellation and not the
    // failed fetches it may have caused.
    if (auto err = ctx.err())
        return core::Fail(*err);

    auto pool = state.snapshot();
    // Multiplying keeps the test in integers and lets exactly a tenth pass: 1 failure in 10 gives
    // 10 > 10, which is false, while 2 in 10 gives 20 > 10 and ends the run. Below ten
    // publications the ratio is not applied, so one failure in a small account does not end the
    // run.
    if (pool.processed >= 10 && pool.recordFailures * 10 > pool.processed)
        return core::Fail(
            fmt::format("backup aborted: {}/{} publication records failed (over the 10% threshold)",
                        pool.recordFailures, pool.processed));

    if (auto done = state.backupAuthorities(ctx); !done)
        return core::Fail(core::Wrap("list authorities", done.error()));
    // Passed on without a prefix: backupCollections already names the listing in its own error,
    // and a cancellation between two collections comes back as it is.
    if (auto done = state.backupCollections(ctx); !done)
        return core::Fail(done.error());
    if (auto done = state.backupHardCopies(ctx); !done)
        return core::Fail(core::Wrap("list hard copies", done.error()));

    // Read again because the first copy was taken before the authorities, collections and hard
    // copies were stored.
    auto all = state.snapshot();
    Manifest m;
    m.CLIVersion = options.CLIVersion;
    m.Host = options.Host;
    m.Context = options.ContextName;
    m.StartedAt = started;
    m.FinishedAt = options.Now ? options.Now() : platform::LocalNow();
    if (previous.Manifest)
        m.Previous = previous.Name;
    // Counts and warnings are copied because the summary at the end moves them out of `all`; the
    // files can be moved here, as nothing reads them afterwards.
    m.Counts = all.counts;
    m.Files = std::move(all.files);
    m.Warnings = all.warnings;

    if (auto written = WriteReadme(fs, layout.Root, m); !written)
        return core::Fail(core::Wrap("write README", written.error()));
    // Every file the manifest vouches for reaches the disk before the manifest itself does,
    // so a snapshot that survives a power cut with its manifest is whole.
    if (auto synced = fs.syncFileSystem(layout.Root); !synced)
        return core::Fail(core::Wrap("write manifest", synced.error()));
    if (auto written = WriteManifest(fs, layout.Root, m); !written)
        return core::Fail(core::Wrap("write manifest", written.error()));

    return Summary{layout.Root,    std::move(all.counts), all.reused,
                   all.downloaded, all.clonedBytes,       std::move(all.warnings)};
}

nlohmann::ordered_json SummaryJSON(const Summary& s) {
    // The ordered type keeps the keys as written here, where plain json would sort them by name.
    return nlohmann::ordered_json{{"snapshot_dir", s.SnapshotDir},
                                  {"counts", CountsJSON(s.Counts)},
                                  {"reused", s.Reused},
                                  {"downloaded", s.Downloaded},
                                  {"cloned_bytes", s.ClonedBytes},
                                  {"warnings", WarningsJSON(s.Warnings)}};
}

}  // namespace shelvora::backup
