#pragma once

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "backup/layout.hpp"
#include "backup/restore.hpp"
#include "backup/restore_bodies.hpp"
#include "upload/presign.hpp"

namespace shelvora::backup {

// A parent link to set once every publication exists.
struct deferredParent {
    std::int64_t OldID = 0;
    std::int64_t ParentOldID = 0;
};

// One restore run, on one thread.
class restoreState {
  public:
    restoreState(const client::Client& api, const upload::Uploader& uploader,
                 platform::FileSystem& fs, const RestoreOptions& options, std::ostream& progress);

    core::Result<RestoreSummary> run(const core::Context& ctx);

    void restoreAuthority(const core::Context& ctx, const std::string& file);
    void restorePublication(const core::Context& ctx, const std::string& file);
    void restoreParentLink(const core::Context& ctx, const deferredParent& link);
    void restoreHardCopy(const core::Context& ctx, const std::string& file);
    void restoreCollection(const core::Context& ctx, const std::string& file);

    void restorePublicationAssets(const core::Context& ctx, std::int64_t oldID, std::int64_t newID);
    void restoreAsset(const core::Context& ctx, std::int64_t newID, const std::string& file,
                      const std::string& assetID, const std::string& filename);
    void failPublicationAssetFiles(std::int64_t oldID);
    void warnLegacyCovers();
    void restorePublicationCover(const core::Context& ctx, std::int64_t oldID, std::int64_t newID);
    void failPublicationCoverFile(std::int64_t oldID);

    void fail(std::string_view resource, std::string_view id, std::string_view file,
              std::string_view error);
    void warn(std::string_view resource, std::string_view id, std::string_view message);
    // Counts a created record (or a file of `fileBytes`), writes its line and reports.
    void created(std::string_view countKey, const std::string& line,
                 std::optional<std::uint64_t> fileBytes = std::nullopt);

  private:
    std::string rel(std::string_view path) const { return layout_.relPath(path); }
    std::optional<std::int64_t> newIDOf(std::int64_t oldID) const;
    // Presigns, uploads `file` and returns the attachment id (the key without "cache/").
    core::Result<std::string> uploadFile(const core::Context& ctx, upload::PresignMethod presign,
                                         const std::string& file, std::string_view filename,
                                         std::string_view mimeType, std::uint64_t size);

    const client::Client& api_;
    const upload::Uploader& uploader_;
    platform::FileSystem& fs_;
    const Layout layout_;
    const int formatVersion_;
    std::ostream& progress_;
    const ProgressFunc onProgress_;
    Progress done_;

    idMap ids_;
    std::vector<std::int64_t> restored_;
    std::vector<std::int64_t> seen_;
    std::vector<deferredParent> parents_;
    RestoreSummary summary_;
};

// The first bytes of an open file (fewer at its end), read back to the start afterwards.
core::Result<std::string> peek(platform::ReadableFile& file, std::size_t n);
// The media type of image bytes by their magic number; empty when unknown or too short.
std::string sniffImageMIME(std::string_view head);
// Up to `limit` items joined by ", ", then ", … and N more".
std::string joinCapped(const std::vector<std::string>& items, std::size_t limit);

}  // namespace shelvora::backup
