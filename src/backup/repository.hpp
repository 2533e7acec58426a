#pragma once

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "backup/manifest.hpp"
#include "core/result.hpp"
#include "core/time.hpp"
#include "platform/file_lock.hpp"
#include "platform/file_system.hpp"

namespace shelvora::backup {

// The file in a repository that `backup create` holds shared and `backup prune` exclusively,
// so a prune never runs while a snapshot is being written (nor two prunes at once).
inline constexpr std::string_view kRepositoryLockFile = ".lock";

// The error of a repository whose lock is held by a command that conflicts.
const core::Error& ErrRepositoryBusy();

// Takes the repository's lock (Shared for create, Exclusive for prune) without waiting;
// ErrRepositoryBusy, wrapped in a message naming the folder, when it is taken.
core::Result<platform::FileLock> LockRepository(const std::string& repoDir,
                                                platform::FileLock::Mode mode);

enum class SnapshotState {
    Complete,    // its manifest loads
    Incomplete,  // no manifest: the run was interrupted or failed
    Unreadable,  // a manifest that does not load (damaged, or written by a newer version)
};
std::string_view StateName(SnapshotState state);  // "complete", "incomplete", "unreadable"

// One snapshot folder of a repository, as its manifest describes it (without the file list).
struct SnapshotInfo {
    std::string Name;
    SnapshotState State = SnapshotState::Incomplete;
    std::string Problem;  // why the manifest is unreadable
    std::string Host;
    std::string Context;
    std::string CLIVersion;
    std::optional<core::ZonedTime> StartedAt;
    std::int64_t Records = 0;  // publications, authorities, hard copies and collections
    std::int64_t Files = 0;    // assets and covers
    std::int64_t Bytes = 0;    // all files the manifest lists
};

// The snapshot folders of `repoDir` (folders named like SnapshotDirName), oldest first, read
// from their manifests alone. A repository that cannot be listed is an error.
core::Result<std::vector<SnapshotInfo>> ListSnapshots(platform::FileSystem& fs,
                                                      const std::string& repoDir);

// name, state, host, context, cli_version, started_at, records, files, bytes, problem; null
// for what an incomplete or unreadable snapshot cannot tell.
nlohmann::ordered_json SnapshotInfoJSON(const SnapshotInfo& s);

// The folder names a prune moves a snapshot to before removing it; what an interrupted prune
// leaves behind under such a name is finished by the next one.
inline constexpr std::string_view kPruneAsidePrefix = ".prune-";
// Folders of `repoDir` left by an interrupted prune.
core::Result<std::vector<std::string>> LeftoverPruneFolders(platform::FileSystem& fs,
                                                            const std::string& repoDir);

// Removes one snapshot folder so that no moment of it looks like a complete snapshot: the
// manifest goes first (made durable), then the folder is renamed aside and its tree removed.
core::Status RemoveSnapshot(platform::FileSystem& fs, const std::string& repoDir,
                            const std::string& name);

}  // namespace shelvora::backup
