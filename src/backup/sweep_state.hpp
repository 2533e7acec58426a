#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "backup/file_store.hpp"
#include "backup/layout.hpp"
#include "backup/manifest.hpp"
#include "client/client.hpp"
#include "core/context.hpp"

namespace shelvora::backup {

// The file members of a stored publication that the sweep needs.
struct coverDTO {
    std::string url;
    std::string filename;
    std::optional<std::int64_t> size;
    std::string content_type;
};
struct assetDTO {
    std::string id;
    std::string filename;
    std::int64_t size = 0;
    std::string url;
    std::string checksum;
};
struct pubDTO {
    std::int64_t id = 0;
    std::optional<coverDTO> cover;
    std::vector<assetDTO> assets;
};
// Unknown members are ignored; a member of the wrong JSON kind fails the decode.
core::Result<pubDTO> decodePublication(std::string_view body);

// The `id` of a publication list record (0 when absent); an error for another kind.
core::Result<std::int64_t> decodePublicationID(std::string_view raw);

// "image/png" -> "cover.png": the name of a cover whose own filename cannot be used.
std::string genericCoverName(std::string_view contentType);
// The media type without parameters, trimmed and lower-cased.
std::string mimeType(std::string_view contentType);

// A fresh download URL after a 403, from the publication read again; empty when the record
// no longer has one.
using urlRefetch = std::function<core::Result<std::string>(const core::Context&)>;

// The shared state of one backup run. Workers call the backup operations concurrently; every
// update of the tallies below happens under `mu`, never while a transfer runs.
class sweepState {
  public:
    sweepState(const client::Client& api, const FileStore& store, Layout layout,
               std::optional<Manifest> prev, std::string prevDir, bool full, std::ostream* progress,
               ProgressFunc onProgress = {});

    void backupPublication(const core::Context& ctx, std::int64_t id);
    void backupAsset(const core::Context& ctx, std::int64_t publicationID, const assetDTO& asset);
    void backupCover(const core::Context& ctx, std::int64_t publicationID, const coverDTO& cover);
    // The stored cover's filename: its own when safe, else a generic one by content type.
    std::string coverFilename(std::string_view publicationID, const coverDTO& cover);

    core::Status backupAuthorities(const core::Context& ctx);
    void backupAuthority(std::string_view raw);
    core::Status backupCollections(const core::Context& ctx);
    void backupCollection(const core::Context& ctx, const std::string& id);
    core::Status backupHardCopies(const core::Context& ctx);
    void backupHardCopy(std::string_view raw);

    // The copy-forward decision: the previous snapshot's file when its checksum or size shows
    // it unchanged and it verifies, else a download.
    core::Result<Transfer> copyForwardOrDownload(const core::Context& ctx, std::string_view url,
                                                 const std::string& destination,
                                                 const std::string& key,
                                                 std::optional<std::int64_t> size,
                                                 std::string_view apiMD5);
    // copyForwardOrDownload, then one download from a fresh URL when the first answered 403.
    core::Result<Transfer> obtainFile(const core::Context& ctx, std::string_view url,
                                      const std::string& destination, const std::string& key,
                                      std::optional<std::int64_t> size, std::string_view apiMD5,
                                      const urlRefetch& refetch);
    std::string verifiedMD5(std::string_view assetID, std::string_view computed,
                            std::string_view apiMD5);

    void addWarning(std::string_view resource, std::string_view id, std::string_view message);
    void recordFailure(std::int64_t id, const core::Error& err);

    // What the run has gathered; read once the workers are done.
    struct tallies {
        std::map<std::string, FileEntry> files;
        Counts counts = NewCounts();
        std::vector<Warning> warnings;
        std::int64_t reused = 0;
        std::int64_t downloaded = 0;
        std::int64_t clonedBytes = 0;
        std::int64_t processed = 0;
        std::int64_t recordFailures = 0;
    };
    tallies snapshot() const;

  private:
    // Writes a record file (0600, through a temporary) and records its entry.
    core::Status storeRecord(const std::string& path, std::string_view bytes);
    void recordJSONFile(const std::string& key, const Transfer& t);
    void recordBinaryFile(const std::string& key, std::string_view countKey, const Transfer& t);
    // Counts one more record or file and tells the observer, outside the lock.
    void report(bool file, std::int64_t bytes);
    void count(std::string_view countKey);
    // Adds a warning and its line; `mu_` is held by the caller.
    void appendWarning(std::string_view resource, std::string_view id, std::string_view message);

    const client::Client& api_;
    const FileStore& store_;
    platform::FileSystem& fs_;
    const Layout layout_;
    const std::optional<Manifest> prev_;
    const std::string prevDir_;
    const bool full_;
    std::ostream* progress_;
    const ProgressFunc onProgress_;

    mutable std::mutex mu_;
    tallies t_;
    Progress done_;
};

// Whether a download failed with a 403: the URL expired or was refused.
bool isForbidden(const core::Error& err);
core::Result<std::string> refetchAssetURL(const core::Context& ctx, const client::Client& api,
                                          std::int64_t publicationID, std::string_view assetID);
core::Result<std::string> refetchCoverURL(const core::Context& ctx, const client::Client& api,
                                          std::int64_t publicationID);

}  // namespace shelvora::backup
