/*
 * Checks a snapshot folder against its manifest in both directions. Verify first walks the folder
 * for files the manifest does not list, then hashes the listed ones on a worker pool, where each
 * worker writes its finding into a slot of its own. Once the pool is done and the context shows no
 * cancellation, the slots are gathered in listing order into one result. VerifyResultJSON and
 * verifyLines turn that result into JSON or text.
 */
#include "backup/verify.hpp"

#include <mutex>
#include <optional>

#include <fmt/format.h>

#include "backup/file_store.hpp"
#include "backup/layout.hpp"
#include "backup/pool.hpp"
#include "core/text.hpp"
#include "platform/os_error.hpp"

namespace shelvora::backup {

namespace {

constexpr std::string_view kManifestFile = "manifest.json";
constexpr std::string_view kReadmeFile = "README.md";

// A key read from the manifest that stays below the snapshot folder: a tampered manifest must
// not send the check to files elsewhere.
bool keyStaysInside(std::string_view key) {
    while (true) {
        std::size_t slash = key.find('/');
        // Each element is tested on its own: "a/b/c" is tested as "a", "b" and "c". Without a
        // slash, substr(0, npos) takes all that is left, so an empty key or a trailing slash tests
        // an empty element.
        if (!safePathElement(key.substr(0, slash)))
            return false;
        if (slash == std::string_view::npos)
            return true;
        key.remove_prefix(slash + 1);
    }
}

std::string shortDigest(std::string_view hex) {
    // Eight characters are enough to tell two digests apart in a message; shorter text stays as it
    // is, without the ellipsis.
    return hex.size() > 8 ? std::string(hex.substr(0, 8)) + "…" : std::string(hex);
}

// What is wrong with one read of a listed file; nullopt when it matches.
std::optional<std::string> problemOf(const Transfer& have, const FileEntry& want) {
    // Size comes first, so a truncated file is reported by its length and not as a digest
    // difference.
    if (have.Size != want.Size)
        return fmt::format("size {}, listed {}", have.Size, want.Size);
    if (have.SHA256 != want.SHA256)
        return fmt::format("sha256 {}, listed {}", shortDigest(have.SHA256),
                           shortDigest(want.SHA256));
    // MD5 counts only when the manifest has one, and its letter case is ignored, while SHA-256 has
    // to match exactly.
    if (!want.MD5.empty() && !core::EqualFoldAscii(have.MD5, want.MD5))
        return fmt::format("md5 {}, listed {}", shortDigest(have.MD5), shortDigest(want.MD5));
    return std::nullopt;
}

// The outcome of checking one listed file.
struct fileCheck {
    enum class State { Good, Missing, Mismatched } state = State::Good;
    std::string problem;
    std::int64_t bytes = 0;  // the file's size as last read: a second read does not count twice
};

fileCheck checkFile(platform::FileSystem& fs, const std::string& dir, const std::string& key,
                    const FileEntry& want) {
    // Tested before the path is joined, so such a key never reaches the file system; it counts as
    // mismatched with 0 bytes.
    if (!keyStaysInside(key))
        return {fileCheck::State::Mismatched, "the listed path leaves the snapshot; not read"};
    const std::string path = platform::JoinPath(dir, key);
    // MD5 is computed only when listed, which is also the only case in which problemOf looks at
    // it.
    const auto digests =
        want.MD5.empty() ? platform::Digests::With::SHA256 : platform::Digests::With::SHA256AndMD5;
    fileCheck check;
    // A second read before a verdict: a transient read error or a file caught mid-copy by
    // another program must not be reported as corruption.
    for (int read = 0; read < 2; ++read) {
        auto have = HashFile(fs, path, digests);
        if (!have) {
            // A file that does not exist is settled at once, without a second read. If it vanished
            // between the two reads, the size from the first is still reported.
            if (platform::IsNotExist(have.error()))
                return {fileCheck::State::Missing, "", check.bytes};
            check.problem = have.error().text();
            continue;
        }
        check.bytes = have->Size;
        auto problem = problemOf(*have, want);
        if (!problem)
            return {fileCheck::State::Good, "", check.bytes};
        // The second read overwrites this, so the reported problem is the one seen last.
        check.problem = std::move(*problem);
    }
    check.state = fileCheck::State::Mismatched;
    return check;
}

// Every file below the snapshot that the manifest does not list, README.md and the manifest
// itself aside.
core::Result<std::vector<std::string>> unlistedFiles(platform::FileSystem& fs,
                                                     const std::string& dir, const Manifest& m) {
    // Keys come from the same relPath that storeRecord uses, so they compare directly with the
    // manifest's.
    const Layout layout{dir};
    std::vector<std::string> extra;
    auto walked = platform::WalkFiles(fs, dir, [&](const std::string& path) -> core::Status {
        std::string key = layout.relPath(path);
        // The whole relative key is compared, so only the top-level README.md and manifest.json
        // are exempt; "notes/README.md" would be reported as extra.
        if (key != kManifestFile && key != kReadmeFile && !m.Files.contains(key))
            extra.push_back(std::move(key));
        return {};
    });
    if (!walked)
        return core::Fail(walked.error());
    return extra;
}

}  // namespace

core::Result<VerifyResult> Verify(const core::Context& ctx, const std::string& dir,
                                  const Manifest& m, const VerifyOptions& options) {
    platform::FileSystem& fs = options.FS != nullptr ? *options.FS : platform::RealFileSystem();
    auto extra = unlistedFiles(fs, dir, m);
    if (!extra)
        return core::Fail(core::Wrap(fmt::format("read snapshot {}", dir), extra.error()));

    // The pool works by index, which the manifest's file container does not offer, so pointers to
    // its items are lined up here. They rely on `m` staying unchanged until the result is built.
    std::vector<const std::pair<const std::string, FileEntry>*> listed;
    listed.reserve(m.Files.size());
    for (const auto& item : m.Files)
        listed.push_back(&item);
    // Sized before the workers start and never resized, so each can write its own element without
    // a lock.
    std::vector<fileCheck> checks(listed.size());
    std::mutex mu;
    Progress done;
    runPool(ctx, listed.size(), kWorkers, [&](std::size_t i) {
        checks[i] = checkFile(fs, dir, listed[i]->first, listed[i]->second);
        if (!options.OnProgress)
            return;
        Progress now;
        {
            // The lock covers only the running totals; hashing and the observer call stay outside
            // it, so observers can be called from several threads at once.
            std::lock_guard lock(mu);
            ++done.Files;
            done.Bytes += checks[i].bytes;
            now = done;
        }
        options.OnProgress(now);
    });
    // Must come before the slots are read: one that was never worked on still says Good with 0
    // bytes and would pass as verified.
    if (auto err = ctx.err())
        return core::Fail(*err);

    VerifyResult r;
    r.SnapshotDir = dir;
    r.Files = static_cast<std::int64_t>(listed.size());
    r.Extra = std::move(*extra);
    // Going by index keeps the lists in listing order, whichever worker finished first.
    for (std::size_t i = 0; i < listed.size(); ++i) {
        r.Bytes += checks[i].bytes;
        if (checks[i].state == fileCheck::State::Missing)
            r.Missing.push_back(listed[i]->first);
        else if (checks[i].state == fileCheck::State::Mismatched)
            r.Mismatched.push_back({listed[i]->first, std::move(checks[i].problem)});
    }
    return r;
}

// The ordered JSON type keeps the members in the order written here.
nlohmann::ordered_json VerifyResultJSON(const VerifyResult& r) {
    auto mismatched = nlohmann::ordered_json::array();
    for (const Mismatch& m : r.Mismatched)
        mismatched.push_back({{"path", m.Path}, {"problem", m.Problem}});
    return nlohmann::ordered_json{
        {"snapshot_dir", r.SnapshotDir}, {"files", r.Files}, {"bytes", r.Bytes},
        {"missing", r.Missing},          {"extra", r.Extra}, {"mismatched", std::move(mismatched)}};
}

std::vector<std::string> verifyLines(const VerifyResult& r) {
    std::vector<std::string> lines;
    lines.reserve(r.Missing.size() + r.Extra.size() + r.Mismatched.size() + 1);
    for (const std::string& path : r.Missing)
        lines.push_back("missing: " + path);
    for (const std::string& path : r.Extra)
        lines.push_back("extra: " + path);
    for (const Mismatch& m : r.Mismatched)
        lines.push_back(fmt::format("mismatch: {} ({})", m.Path, m.Problem));
    // Added even when nothing is wrong, so the result has at least one line; the reserve above
    // counts it as the + 1.
    lines.push_back(fmt::format(
        "Verified {}: {} files, {} bytes: {} missing, {} extra, {} mismatched", r.SnapshotDir,
        r.Files, r.Bytes, r.Missing.size(), r.Extra.size(), r.Mismatched.size()));
    return lines;
}

}  // namespace shelvora::backup
