#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "backup/manifest.hpp"
#include "client/client.hpp"
#include "core/context.hpp"
#include "core/result.hpp"
#include "core/time.hpp"
#include "platform/file_system.hpp"

namespace shelvora::backup {

// What changed in one resource since the snapshot.
struct ResourceDiff {
    std::string Resource;
    std::vector<std::string> Created, Deleted, Updated;
    std::int64_t Unchanged = 0;
};

struct DiffResult {
    std::string SnapshotDir;  // as the user gave it
    std::vector<ResourceDiff> Resources;
    std::vector<Warning> Warnings;
};

nlohmann::ordered_json DiffResultJSON(const DiffResult& d);

// Compares the snapshot's records with the live lists, resource by resource (publications,
// authorities, hard_copies, collections), by id and updated_at only: advisory, never a proof
// of equal content. Records that cannot be read on either side become warnings (also written
// to `progress`); failing to enumerate the snapshot or to list the account ends the diff.
core::Result<DiffResult> Diff(const core::Context& ctx, const client::Client& api,
                              const std::string& snapshotDir, int formatVersion,
                              std::ostream& progress,
                              platform::FileSystem& fs = platform::RealFileSystem());

// The text report: a heading naming the snapshot, when it was taken and the live host, one
// line per resource (with the changed ids, at most 20 a line), and the advisory note.
std::vector<std::string> diffLines(const Manifest& m, std::string_view liveHost,
                                   const DiffResult& d);

// Up to 20 ids joined by ", "; more end in "… and N more (use -o json)".
std::string cappedIDs(const std::vector<std::string>& ids);

namespace detail {

// A record's id as text (a number keeps its JSON spelling) and its updated_at, if readable.
struct diffRecord {
    std::string id;
    std::optional<core::SystemTime> updatedAt;
};
core::Result<diffRecord> decodeDiffRecord(std::string_view raw);

using recordMap = std::map<std::string, std::optional<core::SystemTime>>;
ResourceDiff compareRecords(std::string_view resource, const recordMap& snapshot,
                            const recordMap& live);
// Ids that read as 64-bit integers by value, ahead of all others, which go in byte order.
void sortIDs(std::vector<std::string>& ids);

}  // namespace detail

}  // namespace shelvora::backup
