/*
 * Lists, locks and removes the snapshots of a repository folder. A snapshot's state rests on its
 * manifest: describe loads it and sorts the folder into complete, incomplete or unreadable, and
 * RemoveSnapshot takes the manifest away first for the same reason. These functions do not take
 * the lock themselves, so a command that creates or prunes calls LockRepository first and keeps
 * the returned lock while it works. SnapshotInfoJSON turns a listed entry into output.
 */
#include "backup/repository.hpp"

#include <fmt/format.h>

#include "backup/layout.hpp"
#include "platform/os_error.hpp"

namespace shelvora::backup {

namespace {

// Has to name the file LoadManifest reads, since its removal is what makes a folder count as
// incomplete.
constexpr std::string_view kManifestFile = "manifest.json";

// Does not fail: a manifest that cannot be loaded becomes a state, so one damaged snapshot does
// not hide the others from a listing.
SnapshotInfo describe(platform::FileSystem& fs, const std::string& repoDir, std::string name) {
    SnapshotInfo info;
    info.Name = std::move(name);
    auto m = LoadManifest(fs, platform::JoinPath(repoDir, info.Name));
    if (!m) {
        // A missing manifest is the ordinary trace of an interrupted run and needs no explanation;
        // any other load error is kept in Problem.
        bool absent = platform::IsNotExist(m.error());
        info.State = absent ? SnapshotState::Incomplete : SnapshotState::Unreadable;
        if (!absent)
            info.Problem = m.error().text();
        return info;
    }
    info.State = SnapshotState::Complete;
    info.Host = m->Host;
    info.Context = m->Context;
    info.CLIVersion = m->CLIVersion;
    info.StartedAt = m->StartedAt;
    for (const auto& [key, count] : m->Counts) {
        // Counts of 10 publications, 2 hard copies, 5 assets and 3 covers give 12 Records and 8
        // Files. A key not named here is added to Records.
        bool file = key == "assets" || key == "covers";
        (file ? info.Files : info.Records) += count;
    }
    for (const auto& [key, entry] : m->Files)
        info.Bytes += entry.Size;
    return info;
}

// Makes the removal of `name` from `dir` durable, so a crash cannot bring it back.
core::Status removeDurably(platform::FileSystem& fs, const std::string& dir,
                           std::string_view name) {
    if (auto removed = fs.remove(platform::JoinPath(dir, name)); !removed)
        return removed;
    return fs.syncDir(dir);
}

}  // namespace

// One shared object that LockRepository wraps, so the busy case can be told from other lock
// errors.
const core::Error& ErrRepositoryBusy() {
    static const core::Error err("the repository is in use");
    return err;
}

core::Result<platform::FileLock> LockRepository(const std::string& repoDir,
                                                platform::FileLock::Mode mode) {
    // Two outcomes are nested: a failed Result means the lock could not be tried, an empty value
    // inside it means another command holds it.
    auto lock =
        platform::FileLock::TryAcquire(platform::JoinPath(repoDir, kRepositoryLockFile), mode);
    if (!lock)
        return core::Fail(lock.error());
    auto& held = *lock;
    if (!held) {
        // A shared request conflicts with an exclusive holder alone, which is a prune; an
        // exclusive request conflicts with either kind, so the message has to name both.
        std::string holder = mode == platform::FileLock::Mode::Shared
                                 ? "a running backup prune"
                                 : "a running backup create or prune";
        return core::Fail(core::Error::wrapping(
            fmt::format("repository {} is in use by {}; try again when it has finished", repoDir,
                        holder),
            ErrRepositoryBusy()));
    }
    return std::move(*held);
}

std::string_view StateName(SnapshotState state) {
    switch (state) {
        case SnapshotState::Complete:
            return "complete";
        case SnapshotState::Incomplete:
            return "incomplete";
        case SnapshotState::Unreadable:
            return "unreadable";
    }
    // Reached for a value outside the enumerators. Leaving out a default case lets the compiler
    // warn when a new state is not handled above.
    return "unreadable";
}

core::Result<std::vector<SnapshotInfo>> ListSnapshots(platform::FileSystem& fs,
                                                      const std::string& repoDir) {
    auto entries = fs.listDir(repoDir);
    if (!entries)
        return core::Fail(entries.error());
    std::vector<SnapshotInfo> out;
    // Names are the start times in UTC, so the listing's name order is the time order.
    for (const platform::DirEntry& entry : *entries) {
        if (entry.isDir && IsSnapshotDirName(entry.name))
            out.push_back(describe(fs, repoDir, entry.name));
    }
    return out;
}

nlohmann::ordered_json SnapshotInfoJSON(const SnapshotInfo& s) {
    using Json = nlohmann::ordered_json;
    const bool complete = s.State == SnapshotState::Complete;
    // Turns the zero and empty defaults of a snapshot that is not complete into null, so an
    // unknown count is not mistaken for a count of 0.
    auto known = [complete](const auto& value) { return complete ? Json(value) : Json(nullptr); };
    return Json{{"name", s.Name},
                {"state", StateName(s.State)},
                {"host", known(s.Host)},
                {"context", known(s.Context)},
                {"cli_version", known(s.CLIVersion)},
                {"started_at", s.StartedAt ? Json(core::FormatRFC3339Nano(*s.StartedAt)) : Json()},
                {"records", known(s.Records)},
                {"files", known(s.Files)},
                {"bytes", known(s.Bytes)},
                {"problem", s.Problem.empty() ? Json() : Json(s.Problem)}};
}

// Returns bare folder names, which the caller has to join with repoDir.
core::Result<std::vector<std::string>> LeftoverPruneFolders(platform::FileSystem& fs,
                                                            const std::string& repoDir) {
    auto entries = fs.listDir(repoDir);
    if (!entries)
        return core::Fail(entries.error());
    std::vector<std::string> out;
    for (const platform::DirEntry& entry : *entries) {
        if (entry.isDir && entry.name.starts_with(kPruneAsidePrefix))
            out.push_back(entry.name);
    }
    return out;
}

core::Status RemoveSnapshot(platform::FileSystem& fs, const std::string& repoDir,
                            const std::string& name) {
    const std::string dir = platform::JoinPath(repoDir, name);
    // Without its manifest the folder is plainly incomplete, whatever happens next; nothing
    // reads a half-removed folder as a snapshot.
    if (auto removed = removeDurably(fs, dir, kManifestFile); !removed)
        return removed;
    const std::string aside = std::string(kPruneAsidePrefix) + name;
    // An earlier interrupted prune may have left a folder under this name, and a rename onto a
    // folder that is not empty would fail.
    if (auto cleared = platform::RemoveTree(fs, platform::JoinPath(repoDir, aside)); !cleared)
        return cleared;
    if (auto renamed = fs.rename(dir, platform::JoinPath(repoDir, aside)); !renamed)
        return renamed;
    // The new name is made durable before the tree is removed, so what a crash leaves behind
    // carries the prefix that LeftoverPruneFolders looks for.
    if (auto synced = fs.syncDir(repoDir); !synced)
        return synced;
    return platform::RemoveTree(fs, platform::JoinPath(repoDir, aside));
}

}  // namespace shelvora::backup
