/*
 * Restores the files of publications, namely assets and covers, and reports those whose
 * publication was not restored. Both kinds take the same path: open the file, settle its type,
 * take its size, let uploadFile get a policy and send the bytes, then tell the API about the
 * uploaded key. An asset becomes a record of its own, while a cover is attached by updating the
 * new publication. The methods report through the shared fail, warn and created, so one bad file
 * does not keep the others from being tried.
 */
#include <fmt/format.h>

#include "backup/file_store.hpp"
#include "backup/records.hpp"
#include "backup/restore_state.hpp"
#include "backup/sweep_state.hpp"
#include "core/text.hpp"
#include "platform/os_error.hpp"
#include "upload/attach_body.hpp"
#include "upload/presign.hpp"

namespace shelvora::backup {

namespace {

constexpr std::string_view kPDF = "application/pdf";
constexpr std::string_view kJPEG = "image/jpeg", kPNG = "image/png", kWebP = "image/webp";

// The extension of the last path element, from its last ".", lower-cased.
std::string extensionOf(std::string_view name) {
    // Cutting at the last '/' first keeps a dot in a folder name from counting: "v1.2/scan" has no
    // extension, and "a/Scan.PDF" gives ".pdf".
    name = name.substr(name.find_last_of('/') + 1);
    auto dot = name.rfind('.');
    return dot == std::string_view::npos ? "" : core::ToLowerAscii(name.substr(dot));
}

// Keeps either the folders or the other entries, in the order they were listed.
std::vector<platform::DirEntry> only(const std::vector<platform::DirEntry>& entries, bool dirs) {
    std::vector<platform::DirEntry> out;
    for (const auto& entry : entries) {
        if (entry.isDir == dirs)
            out.push_back(entry);
    }
    return out;
}

}  // namespace

// Returns up to n bytes from the start and rewinds, so the file can be read again from the
// beginning. A file shorter than n gives a shorter string and no error.
core::Result<std::string> peek(platform::ReadableFile& file, std::size_t n) {
    std::string head(n, '\0');
    std::size_t have = 0;
    // A read may deliver less than was asked for, so the loop goes on until n bytes are there or a
    // read of 0 bytes marks the end.
    while (have < n) {
        auto got = file.read(head.data() + have, n - have);
        if (!got)
            return core::Fail(got.error());
        if (*got == 0)
            break;
        have += *got;
    }
    head.resize(have);
    if (auto rewound = file.rewind(); !rewound)
        return core::Fail(rewound.error());
    return head;
}

std::string sniffImageMIME(std::string_view head) {
    // The WebP test looks at bytes 8 to 11, so 12 bytes are needed. A shorter head counts as
    // unknown, even if it begins like a JPEG.
    if (head.size() < 12)
        return "";
    if (head.starts_with("\xFF\xD8\xFF"))
        return std::string(kJPEG);
    if (head.starts_with(std::string_view("\x89PNG\r\n\x1A\n", 8)))
        return std::string(kPNG);
    // Bytes 4 to 7 of a RIFF file hold its size and differ from file to file, so they are left out
    // of the comparison.
    if (head.starts_with("RIFF") && head.substr(8, 4) == "WEBP")
        return std::string(kWebP);
    return "";
}

// Sends one file to storage and returns the key under which the API can refer to it. Nothing is
// attached here; the caller must still create the asset or update the publication with that key.
core::Result<std::string> restoreState::uploadFile(const core::Context& ctx,
                                                   upload::PresignMethod presign,
                                                   const std::string& file,
                                                   std::string_view filename,
                                                   std::string_view mimeType, std::uint64_t size) {
    // Lets the presign call fetch its policy through the API client, while the bytes themselves go
    // through uploader_.
    upload::BodyGetter get = [this](const core::Context& c, std::string_view path,
                                    const http::Query& query) {
        return client::ReadSuccessBody(api_.Get(c, path, query));
    };
    auto policy = presign(ctx, get, filename, mimeType);
    if (!policy)
        return core::Fail(policy.error());
    // Looked up before the upload, so a policy without a key fails before any bytes are sent.
    auto key = upload::RequiredKey(*policy);
    if (!key)
        return core::Fail(key.error());
    if (auto sent = uploader_.Upload(ctx, *policy, upload::OpenFile(file), size, filename); !sent)
        return core::Fail(sent.error());
    return upload::StripCachePrefix(*key);
}

void restoreState::restorePublicationAssets(const core::Context& ctx, std::int64_t oldID,
                                            std::int64_t newID) {
    const std::string dir = layout_.AssetsDir(oldID);
    auto entries = fs_.listDir(dir);
    // A missing folder simply means that the publication has no assets. Other listing errors are
    // filed under the publication's id, as no asset id is known yet.
    if (!entries) {
        if (!platform::IsNotExist(entries.error()))
            fail("asset", std::to_string(oldID), rel(dir), entries.error().text());
        return;
    }
    // Files are expected at <assets folder>/<asset id>/<filename>. The folder name serves as the
    // asset id in messages, and files lying directly in the assets folder are passed over.
    for (const platform::DirEntry& assetDir : only(*entries, true)) {
        const std::string sub = platform::JoinPath(dir, assetDir.name);
        auto files = fs_.listDir(sub);
        if (!files) {
            fail("asset", assetDir.name, rel(sub), files.error().text());
            // One unreadable asset folder must not keep the remaining ones from being restored.
            continue;
        }
        for (const platform::DirEntry& file : only(*files, false))
            restoreAsset(ctx, newID, platform::JoinPath(sub, file.name), assetDir.name, file.name);
    }
}

void restoreState::restoreAsset(const core::Context& ctx, std::int64_t newID,
                                const std::string& file, const std::string& assetID,
                                const std::string& filename) {
    auto failed = [&](const core::Error& err) { fail("asset", assetID, rel(file), err.text()); };
    auto opened = fs_.openRead(file);
    if (!opened)
        return failed(opened.error());
    platform::ReadableFile& in = **opened;
    // A file named *.pdf is trusted; anything else must at least start like a PDF.
    if (extensionOf(filename) != ".pdf") {
        // A file of fewer than five bytes gives a shorter head, which cannot equal "%PDF-" and so
        // is refused.
        auto head = peek(in, 5);
        if (!head)
            return failed(head.error());
        if (*head != "%PDF-")
            return failed(core::Error(
                fmt::format("only PDF files are supported (got {})", core::Quote(filename))));
    }
    auto size = in.size();
    if (!size)
        return failed(size.error());
    auto id = uploadFile(ctx, upload::PresignAsset, file, filename, kPDF, *size);
    if (!id)
        return failed(id.error());
    // Comes after the upload because the body carries the key of the stored file. If this call
    // fails, the asset is filed as a failure and not counted.
    if (auto made =
            api_.CreateAsset(ctx, upload::BuildAssetCreateBody(newID, *id, *size, filename));
        !made)
        return failed(made.error());
    created("assets", fmt::format("restored asset {} ({})", assetID, filename), *size);
}

// Walks the same two levels as restorePublicationAssets but files a failure for each file instead
// of uploading it. Folders that cannot be listed add nothing.
void restoreState::failPublicationAssetFiles(std::int64_t oldID) {
    const std::string dir = layout_.AssetsDir(oldID);
    auto entries = fs_.listDir(dir);
    if (!entries)
        return;
    for (const platform::DirEntry& assetDir : only(*entries, true)) {
        const std::string sub = platform::JoinPath(dir, assetDir.name);
        auto files = fs_.listDir(sub);
        if (!files)
            continue;
        for (const platform::DirEntry& file : only(*files, false))
            fail("asset", assetDir.name, rel(platform::JoinPath(sub, file.name)),
                 fmt::format("owning publication {} was not restored", oldID));
    }
}

void restoreState::warnLegacyCovers() {
    // A failed scan ends in a warning as well, because these covers would not be restored in
    // either case.
    auto covers = legacyCoverFiles(fs_, layout_);
    if (!covers)
        return warn("cover", "?",
                    fmt::format("could not scan {} for stored covers: {}", layout_.Root,
                                covers.error().text()));
    if (covers->empty())
        return;
    // One warning covers the whole snapshot, which is why its id is "?" and not that of a
    // publication.
    warn("cover", "?",
         fmt::format("not restoring {} cover(s): snapshot format_version {} stored only the 640px "
                     "derivative, which the API does not accept — re-take the backup to capture "
                     "cover originals",
                     covers->size(), formatVersion_));
}

void restoreState::restorePublicationCover(const core::Context& ctx, std::int64_t oldID,
                                           std::int64_t newID) {
    const std::string id = std::to_string(oldID);
    auto stored = StoredCoverFile(fs_, layout_, oldID);
    if (!stored)
        return fail("cover", id, rel(layout_.CoverDir(oldID)), stored.error().text());
    const auto& found = *stored;
    // No stored cover is a normal case and leaves no trace in the summary.
    if (!found)
        return;
    const std::string& file = *found;
    auto failed = [&](const core::Error& err) { fail("cover", id, rel(file), err.text()); };
    auto opened = fs_.openRead(file);
    if (!opened)
        return failed(opened.error());
    platform::ReadableFile& in = **opened;
    const std::string filename = file.substr(file.find_last_of('/') + 1);

    // The type recorded with the publication, else what the bytes say they are.
    std::string recorded;
    // Failing to read or decode the record is not an error here: recorded stays empty and the type
    // is taken from the bytes instead.
    if (auto raw = fs_.readFile(layout_.PublicationJSON(oldID))) {
        if (auto pub = decodePublication(*raw)) {
            if (const auto& cover = pub->cover)
                recorded = cover->content_type;
        }
    }
    std::string type = mimeType(recorded);
    // A recorded type outside the three accepted ones does not settle the matter. If the record
    // says "image/gif" but the bytes start like a PNG, the cover is sent as image/png.
    if (type != kJPEG && type != kPNG && type != kWebP) {
        auto head = peek(in, 12);
        if (!head)
            return failed(head.error());
        type = sniffImageMIME(*head);
    }
    // Reached with an empty type only when the bytes were not recognised either. The message names
    // the recorded type if there was one.
    if (type.empty()) {
        if (!recorded.empty())
            return failed(core::Error(
                fmt::format("unsupported cover content type {} (only {}, {} and {} can be "
                            "uploaded)",
                            core::Quote(recorded), kJPEG, kPNG, kWebP)));
        return failed(core::Error("cover is not a JPEG, PNG or WebP image"));
    }
    auto size = in.size();
    if (!size)
        return failed(size.error());
    auto key = uploadFile(ctx, upload::PresignPublicationCover, file, filename, type, *size);
    if (!key)
        return failed(key.error());
    // The publication already exists, so the cover is set by an update under its new id, with the
    // same size and type that were used for the upload.
    if (auto attached = api_.UpdatePublication(
            ctx, std::to_string(newID), upload::BuildCoverAttachBody(*key, *size, filename, type));
        !attached)
        return failed(core::Wrap("attach cover", attached.error()));
    created("covers",
            fmt::format("restored cover {} (publication {} -> {})", filename, oldID, newID), *size);
}

// Files a failure only if a cover was stored; a failed lookup is passed over, as in
// failPublicationAssetFiles.
void restoreState::failPublicationCoverFile(std::int64_t oldID) {
    auto stored = StoredCoverFile(fs_, layout_, oldID);
    if (!stored)
        return;
    if (const auto& file = *stored)
        fail("cover", std::to_string(oldID), rel(*file),
             fmt::format("owning publication {} was not restored", oldID));
}

}  // namespace shelvora::backup
