#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "backup/file_store.hpp"
#include "backup/manifest.hpp"
#include "client/client.hpp"
#include "core/context.hpp"
#include "core/result.hpp"
#include "http/message.hpp"
#include "platform/file_system.hpp"

namespace shelvora::backup {

// What one backup run produced.
struct Summary {
    std::string SnapshotDir;
    backup::Counts Counts = NewCounts();
    std::int64_t Reused = 0;
    std::int64_t Downloaded = 0;
    // Bytes of reused files that share the previous snapshot's storage (0 where the file
    // system cannot clone).
    std::int64_t ClonedBytes = 0;
    std::vector<Warning> Warnings;
};

// The JSON record of a summary: snapshot_dir, counts, reused, downloaded, cloned_bytes,
// warnings.
nlohmann::ordered_json SummaryJSON(const Summary& s);

struct CreateOptions {
    std::string RepoDir;
    std::string Host;         // the resolved host of the context backed up
    std::string ContextName;  // that context's name
    std::string CLIVersion;
    // Download everything instead of copying unchanged files from the previous snapshot.
    bool Full = false;
    // Required: the plain transport files are downloaded through (never the API client's
    // chain), e.g. a client::CurlTransport of its own.
    std::shared_ptr<http::Transport> Downloads;
    // The clock; the local time when empty.
    std::function<core::ZonedTime()> Now;
    // Where warning lines go; discarded when null.
    std::ostream* Progress = nullptr;
    // The real file system when null.
    platform::FileSystem* FS = nullptr;
    // The pause between download attempts; realWait when empty.
    WaitFunc Wait;
    // Told after every record and file stored, from the thread that stored it (workers call
    // it concurrently); none when empty.
    ProgressFunc OnProgress;
};

// Takes one complete snapshot of the account behind `api` into a new folder of RepoDir:
// publications (with their PDF assets and original covers) on four workers, then
// authorities, collections and hard copies; README.md and, last, manifest.json. Problems with
// single records and files become warnings; a failed listing, cancellation or more than a
// tenth of the publications failing end the run without a manifest.
core::Result<Summary> Create(const core::Context& ctx, const client::Client& api,
                             const CreateOptions& options);

}  // namespace shelvora::backup
