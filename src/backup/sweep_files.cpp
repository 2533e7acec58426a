/*
 * Fetches a publication, stores its record, then obtains the asset files and the cover that the
 * record names. Each file goes through obtainFile, which prefers a copy from the previous
 * snapshot, falls back to a download, and on a 403 asks the API for a fresh URL. The path relative
 * to the snapshot root is the key both for finding the earlier copy and for recording the new
 * file. Several workers run this at once, so the shared totals change under the mutex. A file that
 * cannot be had costs a warning, while a bad record goes to recordFailure.
 */
#include <fmt/format.h>

#include "backup/sweep_state.hpp"
#include "core/text.hpp"

namespace shelvora::backup {

void sweepState::backupPublication(const core::Context& ctx, std::int64_t id) {
    {
        // The inner block drops the lock before the request, or the workers would wait for one
        // another's network calls. The total rises before the outcome is known, so it includes the
        // failed publications that Create measures against it.
        std::lock_guard lock(mu_);
        ++t_.processed;
    }
    auto body = api_.GetPublication(ctx, std::to_string(id));
    if (!body)
        return recordFailure(id, body.error());
    const std::string path = layout_.PublicationJSON(id);
    // The body is stored before it is decoded, so a record that decodePublication rejects can be
    // on disk although it is reported as failed and none of its files are fetched.
    if (auto stored = storeRecord(path, *body); !stored)
        return recordFailure(id, stored.error());
    auto decoded = decodePublication(*body);
    if (!decoded)
        return recordFailure(id, decoded.error());
    const pubDTO& pub = *decoded;
    count("publications");
    for (const assetDTO& asset : pub.assets)
        backupAsset(ctx, id, asset);
    if (pub.cover)
        backupCover(ctx, id, *pub.cover);
}

void sweepState::backupAsset(const core::Context& ctx, std::int64_t publicationID,
                             const assetDTO& asset) {
    auto warn = [&](std::string_view message) { addWarning("asset", asset.id, message); };
    if (asset.url.empty())
        return warn("no url");
    // The id and the file name come from the server and become parts of a local path, so both are
    // checked before AssetFile builds one.
    if (!safePathElement(asset.id))
        return warn(fmt::format("rejected unsafe asset id {}", core::Quote(asset.id)));
    // The id keeps two unnamed assets of one publication apart: id `a1` gives `unknown-file-a1`.
    std::string filename = asset.filename.empty() ? "unknown-file-" + asset.id : asset.filename;
    if (!safePathElement(filename))
        return warn(fmt::format("rejected unsafe asset filename {}", core::Quote(filename)));
    const std::string destination = layout_.AssetFile(publicationID, asset.id, filename);
    const std::string key = layout_.relPath(destination);

    // Stays empty when the API gives no checksum or one that does not parse. The steps below take
    // empty as nothing to compare, and reuse then depends on the size.
    std::string apiMD5;
    if (auto parsed = parseChecksum(asset.checksum))
        apiMD5 = *parsed;
    else if (!asset.checksum.empty())
        warn(fmt::format("unrecognized checksum format {}; storing the file without an md5",
                         core::Quote(asset.checksum)));

    auto got = obtainFile(
        ctx, asset.url, destination, key, asset.size, apiMD5,
        [&](const core::Context& c) { return refetchAssetURL(c, api_, publicationID, asset.id); });
    if (!got)
        return warn(got.error().text());
    // A reused file keeps the MD5 its copy came back with, since the checksums were compared
    // before copying wherever both were known. A downloaded file keeps one only if the API's
    // checksum confirms it; on a mismatch the file is still recorded, without an MD5.
    if (!got->Reused)
        got->MD5 = verifiedMD5(asset.id, got->MD5, apiMD5);
    recordBinaryFile(key, "assets", *got);
}

std::string sweepState::coverFilename(std::string_view publicationID, const coverDTO& cover) {
    // A usable name from the server wins; otherwise the content type picks a generic one. Only a
    // name that was given and refused draws a warning.
    if (safePathElement(cover.filename))
        return cover.filename;
    if (!cover.filename.empty())
        addWarning("cover", publicationID,
                   fmt::format("rejected unsafe cover filename {}; storing it under a generic name",
                               core::Quote(cover.filename)));
    return genericCoverName(cover.content_type);
}

void sweepState::backupCover(const core::Context& ctx, std::int64_t publicationID,
                             const coverDTO& cover) {
    const std::string id = std::to_string(publicationID);
    if (cover.url.empty())
        return addWarning("cover", id, "cover is attached but carries no url");
    const std::string destination = layout_.CoverFile(publicationID, coverFilename(id, cover));
    const std::string key = layout_.relPath(destination);
    // Covers are passed without a checksum, so an earlier copy is chosen by size, or merely by
    // having an entry when the size is absent too.
    auto got =
        obtainFile(ctx, cover.url, destination, key, cover.size, "",
                   [&](const core::Context& c) { return refetchCoverURL(c, api_, publicationID); });
    if (!got)
        return addWarning("cover", id, got.error().text());
    // There is no API checksum to confirm a cover's MD5, so whatever the copy or download set is
    // dropped before recording.
    got->MD5.clear();
    recordBinaryFile(key, "covers", *got);
}

core::Result<Transfer> sweepState::copyForwardOrDownload(
    const core::Context& ctx, std::string_view url, const std::string& destination,
    const std::string& key, std::optional<std::int64_t> size, std::string_view apiMD5) {
    // Stays null on a full run, without a previous manifest, or when the key is not in it; each of
    // these leads straight to the download.
    const FileEntry* previous = nullptr;
    if (!full_ && prev_) {
        auto found = prev_->Files.find(key);
        if (found != prev_->Files.end())
            previous = &found->second;
    }
    if (previous != nullptr) {
        const std::string previousFile = prevDir_ + "/" + key;
        // A copy, so that an MD5 computed below can be filled in without changing the previous
        // manifest.
        FileEntry entry = *previous;
        // Older snapshots may lack the MD5 the API now reports; one extra read of the old file
        // lets the checksum decide instead of the size.
        if (!apiMD5.empty() && entry.MD5.empty()) {
            // If the old file cannot be hashed, the MD5 stays empty and the size decides after
            // all.
            if (auto md5 = FileMD5(fs_, previousFile))
                entry.MD5 = *md5;
        }
        // Two known checksums decide alone, whatever the sizes say. Otherwise a given size must
        // equal the stored one: 500 from the API against a stored 480 means a download. With
        // neither to go by, the copy is tried.
        bool eligible = true;
        if (!apiMD5.empty() && !entry.MD5.empty())
            eligible = core::EqualFoldAscii(apiMD5, entry.MD5);
        else if (size)
            eligible = entry.Size == *size;
        if (eligible) {
            auto copied =
                CopyVerified(fs_, previousFile, destination, entry.SHA256, entry.Size, entry.MD5);
            // A failed copy is not final: it leaves a warning and falls through to a download into
            // the same destination.
            if (copied) {
                copied->Reused = true;
                return copied;
            }
            addWarning("snapshot", key,
                       "previous snapshot copy failed verification, re-downloading: " +
                           copied.error().text());
        }
    }
    return store_.Download(ctx, url, destination);
}

core::Result<Transfer> sweepState::obtainFile(const core::Context& ctx, std::string_view url,
                                              const std::string& destination,
                                              const std::string& key,
                                              std::optional<std::int64_t> size,
                                              std::string_view apiMD5, const urlRefetch& refetch) {
    auto got = copyForwardOrDownload(ctx, url, destination, key, size, apiMD5);
    // Only a 403 is taken to mean that the URL no longer works and a new one may help; other
    // errors go back at once.
    if (got || !isForbidden(got.error()))
        return got;
    auto fresh = refetch(ctx);
    // The first error is wrapped and its text leads, so isForbidden still recognises the combined
    // one.
    if (!fresh)
        return core::Fail(core::Error::wrapping(
            got.error().text() + "; refetch for fresh URL also failed: " + fresh.error().text(),
            got.error()));
    // Empty means the publication, read again, offers no URL for the file, as when its cover is
    // gone; the first 403 then stands.
    if (fresh->empty())
        return got;
    // The previous snapshot was already ruled out by the first call, so this goes straight to the
    // network. There is no second refetch: another 403 is returned.
    return store_.Download(ctx, *fresh, destination);
}

std::string sweepState::verifiedMD5(std::string_view assetID, std::string_view computed,
                                    std::string_view apiMD5) {
    // An empty result means the checksum is unconfirmed, either because one side is missing or
    // because they differ. On a match the API's spelling is returned: computed `AB12` against
    // `ab12` gives `ab12`.
    if (computed.empty() || apiMD5.empty())
        return "";
    if (core::EqualFoldAscii(computed, apiMD5))
        return std::string(apiMD5);
    addWarning("asset", assetID,
               fmt::format("checksum mismatch: API reports md5 {}, the downloaded bytes hash to {}",
                           apiMD5, computed));
    return "";
}

bool isForbidden(const core::Error& err) {
    // This relies on the wording of the download error; changing `status 403` there would silently
    // turn off the refetch in obtainFile.
    return err.text().find("status 403") != std::string::npos;
}

namespace {

// The publication read again and decoded for its file URLs.
core::Result<pubDTO> rereadPublication(const core::Context& ctx, const client::Client& api,
                                       std::int64_t publicationID) {
    auto body = api.GetPublication(ctx, std::to_string(publicationID));
    if (!body)
        return core::Fail(body.error());
    return decodePublication(*body);
}

}  // namespace

core::Result<std::string> refetchAssetURL(const core::Context& ctx, const client::Client& api,
                                          std::int64_t publicationID, std::string_view assetID) {
    auto pub = rereadPublication(ctx, api, publicationID);
    if (!pub)
        return core::Fail(pub.error());
    for (const assetDTO& asset : pub->assets) {
        if (asset.id == assetID)
            return asset.url;
    }
    // A vanished asset is an error, which obtainFile appends to the 403, whereas a vanished cover
    // gives an empty string.
    return core::Fail(fmt::format("asset {} not found on re-fetch", assetID));
}

core::Result<std::string> refetchCoverURL(const core::Context& ctx, const client::Client& api,
                                          std::int64_t publicationID) {
    auto pub = rereadPublication(ctx, api, publicationID);
    if (!pub)
        return core::Fail(pub.error());
    const auto& cover = pub->cover;
    return cover ? cover->url : std::string();
}

}  // namespace shelvora::backup
