#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/result.hpp"
#include "core/time.hpp"
#include "platform/file_system.hpp"

namespace shelvora::backup {

// The format this program writes, and the oldest it still reads.
inline constexpr int kFormatVersion = 2;
inline constexpr int kOldestFormatVersion = 1;

// One stored file: its SHA-256 and size, and an MD5 only for assets whose MD5 the API
// exposed and this backup confirmed.
struct FileEntry {
    std::string SHA256;
    std::int64_t Size = 0;
    std::string MD5;

    friend bool operator==(const FileEntry&, const FileEntry&) = default;
};

// Something that went wrong with one record or file; ID is "?" when the record's id is
// unknown.
struct Warning {
    std::string Resource;
    std::string ID;
    std::string Error;

    friend bool operator==(const Warning&, const Warning&) = default;
};

// What a backup or restore run has done so far, for a progress display: records stored or
// created, files obtained or uploaded, and their bytes.
struct Progress {
    std::int64_t Records = 0;
    std::int64_t Files = 0;
    std::int64_t Bytes = 0;
};
using ProgressFunc = std::function<void(const Progress&)>;

// Per-resource tallies, always holding the six keys of NewCounts.
using Counts = std::map<std::string, std::int64_t, std::less<>>;
Counts NewCounts();

struct Manifest {
    int FormatVersion = kFormatVersion;
    std::string CLIVersion;
    std::string Host;
    std::string Context;
    core::ZonedTime StartedAt;
    core::ZonedTime FinishedAt;
    std::optional<std::string> Previous;  // folder name of the snapshot copied from
    backup::Counts Counts = NewCounts();
    std::map<std::string, FileEntry> Files;  // key: path below the snapshot, "/"-separated
    std::vector<Warning> Warnings;
};

// The error wrapped by a manifest that is newer than this program reads.
const core::Error& ErrUnsupportedFormatVersion();

nlohmann::ordered_json WarningsJSON(const std::vector<Warning>& warnings);
nlohmann::ordered_json CountsJSON(const Counts& counts);

// The manifest as stored: JSON indented by two spaces, one newline at the end.
core::Result<std::string> EncodeManifest(const Manifest& m);
// Any error is the decoder's; the format version is not checked here.
core::Result<Manifest> DecodeManifest(std::string_view bytes);

// Writes dir/manifest.json last and atomically (a ".manifest-" temporary, 0600, flushed to
// the device, renamed, folder flushed): the manifest appears whole or not at all.
core::Status WriteManifest(platform::FileSystem& fs, const std::string& dir, const Manifest& m);

// Reads dir/manifest.json: read errors as they are, "parse manifest.json: ..." for a manifest
// that does not decode, ErrUnsupportedFormatVersion (wrapped) for one too new,
// "invalid backup format_version %d" for one below 1.
core::Result<Manifest> LoadManifest(platform::FileSystem& fs, const std::string& dir);

// The snapshot files are copied forward from: the complete snapshot of `host` in `repoDir`
// started last (the first by name among equal times). Folders without a loadable manifest are
// skipped silently, those of another host with a warning line on `progress`. Name empty and
// no manifest when there is none, also when `repoDir` does not exist.
struct PreviousSnapshot {
    std::string Name;
    std::optional<backup::Manifest> Manifest;
};
core::Result<PreviousSnapshot> FindPrevious(platform::FileSystem& fs, const std::string& repoDir,
                                            std::string_view host, std::ostream& progress);

}  // namespace shelvora::backup
