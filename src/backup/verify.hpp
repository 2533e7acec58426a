#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "backup/manifest.hpp"
#include "core/context.hpp"
#include "core/result.hpp"
#include "platform/file_system.hpp"

namespace shelvora::backup {

// A listed file whose bytes are not the ones the manifest vouches for.
struct Mismatch {
    std::string Path;     // manifest key
    std::string Problem;  // "size 10, listed 12", "sha256 1a2b3c4d…, listed 5e6f7a8b…", ...
};

// What re-hashing a snapshot found. Paths are manifest keys ("/"-separated, below the
// snapshot folder), each list in key order.
struct VerifyResult {
    std::string SnapshotDir;
    std::int64_t Files = 0;  // files the manifest lists
    std::int64_t Bytes = 0;  // bytes read to check them
    std::vector<std::string> Missing;
    std::vector<std::string> Extra;  // on disk, not listed (README.md and the manifest aside)
    std::vector<Mismatch> Mismatched;

    bool Clean() const { return Missing.empty() && Extra.empty() && Mismatched.empty(); }
};

struct VerifyOptions {
    // The real file system when null.
    platform::FileSystem* FS = nullptr;
    // Told after every file checked, from the thread that checked it; none when empty.
    ProgressFunc OnProgress;
};

// Re-hashes every file `m` lists below `dir` (size, SHA-256, and MD5 where recorded), with
// the digests and chunk size a backup uses, on the backup's worker count. A file that does
// not match is read a second time before it counts as mismatched, so one bad read never
// condemns a good file. Only a failure to walk the folder, or cancellation, is an error.
core::Result<VerifyResult> Verify(const core::Context& ctx, const std::string& dir,
                                  const Manifest& m, const VerifyOptions& options = {});

// snapshot_dir, files, bytes, missing, extra, mismatched ([{path, problem}]).
nlohmann::ordered_json VerifyResultJSON(const VerifyResult& r);
// One line per problem ("missing: KEY", "extra: KEY", "mismatch: KEY (PROBLEM)"), then the
// closing tally.
std::vector<std::string> verifyLines(const VerifyResult& r);

}  // namespace shelvora::backup
