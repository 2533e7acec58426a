#pragma once

#include <ostream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "backup/manifest.hpp"
#include "client/client.hpp"
#include "core/context.hpp"
#include "core/result.hpp"
#include "platform/file_system.hpp"
#include "upload/uploader.hpp"

namespace shelvora::backup {

// A record that could not be restored, named by its file so it can be replayed by hand.
struct Failure {
    std::string Resource;
    std::string ID;
    std::string File;  // relative to the snapshot, "/"-separated
    std::string Error;
};

struct RestoreSummary {
    Counts Created = NewCounts();
    std::vector<Failure> Failed;
    std::vector<Warning> Warnings;
};

nlohmann::ordered_json RestoreSummaryJSON(const RestoreSummary& s);

// The resources of the target account that already hold records ("publications",
// "authorities", "hard_copies", "collections", in that order); API errors as they are.
core::Result<std::vector<std::string>> CheckEmpty(const core::Context& ctx,
                                                  const client::Client& api);

struct RestoreOptions {
    std::string SnapshotDir;
    int FormatVersion = kFormatVersion;  // the snapshot manifest's
    // Where progress, warning and failure lines go; discarded when null.
    std::ostream* Progress = nullptr;
    // The real file system when null.
    platform::FileSystem* FS = nullptr;
    // Told after every record and file created; none when empty.
    ProgressFunc OnProgress;
};

// Replays a complete snapshot into the (empty) account behind `api`, in fixed passes:
// authorities, publications, their assets and covers (uploaded again through `uploader`, a
// plain client outside the API chain), parent links, hard copies, collections. New ids are
// mapped from old ones for every reference. A record that cannot be restored becomes a
// Failure and the run goes on; nothing is retried or undone. Ends early only when a folder
// of the snapshot cannot be enumerated or the context is cancelled.
core::Result<RestoreSummary> Restore(const core::Context& ctx, const client::Client& api,
                                     const upload::Uploader& uploader,
                                     const RestoreOptions& options);

}  // namespace shelvora::backup
