/*
 * Finds the record and cover files of a snapshot by walking its folders. The fixed patterns go
 * through sortedGlob, which descends one pattern segment per folder level using globInto and
 * matchSegment, while authorities and collections are searched to any depth through
 * jsonFilesUnder. Both routes sort the finished list, so callers see the same order whatever order
 * the file system lists entries in. StoredCoverFile stands apart: it looks into one publication's
 * cover folder and insists on at most one file.
 */
#include "backup/records.hpp"

#include <algorithm>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "platform/os_error.hpp"

namespace shelvora::backup {

namespace detail {

// Consumes pattern and name from the front by recursion and succeeds when both run out together.
// For "[0-9]*.json" and "12.json" the class takes "1", then "*" tries an empty run, fails on
// "2.json", takes "2" and matches ".json".
bool matchSegment(std::string_view pattern, std::string_view name) {
    if (pattern.empty())
        return name.empty();
    if (pattern.front() == '*') {
        // The bound includes name.size(), so "*" can also swallow the whole rest of the name.
        for (std::size_t skip = 0; skip <= name.size(); ++skip) {
            if (matchSegment(pattern.substr(1), name.substr(skip)))
                return true;
        }
        return false;
    }
    if (name.empty())
        return false;
    if (pattern.front() == '[') {
        // Precondition: a class is closed by "]", as it is in the patterns used here.
        auto close = pattern.find(']');
        std::string_view set = pattern.substr(1, close - 1);
        bool hit = false;
        for (std::size_t i = 0; i < set.size(); ++i) {
            // A range needs a character on both sides of the "-"; in "[a-]" the "-" stands for
            // itself.
            if (i + 2 < set.size() && set[i + 1] == '-') {
                hit = hit || (name.front() >= set[i] && name.front() <= set[i + 2]);
                i += 2;
            } else {
                hit = hit || name.front() == set[i];
            }
        }
        return hit && matchSegment(pattern.substr(close + 1), name.substr(1));
    }
    return pattern.front() == name.front() && matchSegment(pattern.substr(1), name.substr(1));
}

}  // namespace detail

namespace {

core::Status globInto(platform::FileSystem& fs, const std::string& dir, std::string_view pattern,
                      Paths& out) {
    auto slash = pattern.find('/');
    std::string_view segment = pattern.substr(0, slash);
    bool last = slash == std::string_view::npos;
    auto entries = fs.listDir(dir);
    if (!entries) {
        // A missing folder is an empty result, so a publication without a hard_copies folder adds
        // nothing and does not stop the search.
        if (platform::IsNotExist(entries.error()))
            return {};
        return core::Fail(entries.error());
    }
    for (const platform::DirEntry& entry : *entries) {
        // The last segment skips folders and the earlier ones skip files. This keeps the record
        // <id>.json apart from its sibling folder <id>/.
        if (entry.isDir == last || !detail::matchSegment(segment, entry.name))
            continue;
        std::string path = platform::JoinPath(dir, entry.name);
        if (last) {
            out.push_back(std::move(path));
        } else if (auto deeper = globInto(fs, path, pattern.substr(slash + 1), out); !deeper) {
            return deeper;
        }
    }
    return {};
}

}  // namespace

core::Result<Paths> sortedGlob(platform::FileSystem& fs, const std::string& root,
                               std::string_view pattern) {
    Paths out;
    if (auto globbed = globInto(fs, root, pattern, out); !globbed)
        return core::Fail(globbed.error());
    // Listing order is not enough, because paths compare byte by byte across the separator:
    // "a-b/x" sorts before "a/x" although the folder "a" sorts before "a-b".
    std::ranges::sort(out);
    return out;
}

core::Result<Paths> jsonFilesUnder(platform::FileSystem& fs, const std::string& dir) {
    Paths out;
    auto walked = platform::WalkFiles(fs, dir, [&out](const std::string& path) -> core::Status {
        if (path.ends_with(".json"))
            out.push_back(path);
        return {};
    });
    if (!walked)
        return core::Fail(walked.error());
    std::ranges::sort(out);
    return out;
}

core::Result<Paths> PublicationRecordFiles(platform::FileSystem& fs, const Layout& layout) {
    // The leading digit also keeps out names that begin with a dot.
    return sortedGlob(fs, layout.Root, "publications/*/[0-9]*.json");
}

core::Result<Paths> HardCopyRecordFiles(platform::FileSystem& fs, const Layout& layout) {
    return sortedGlob(fs, layout.Root, "publications/*/*/hard_copies/*.json");
}

core::Result<Paths> AuthorityRecordFiles(platform::FileSystem& fs, const Layout& layout) {
    return jsonFilesUnder(fs, platform::JoinPath(layout.Root, "authorities"));
}

core::Result<Paths> CollectionRecordFiles(platform::FileSystem& fs, const Layout& layout) {
    return jsonFilesUnder(fs, platform::JoinPath(layout.Root, "collections"));
}

core::Result<Paths> legacyCoverFiles(platform::FileSystem& fs, const Layout& layout) {
    // Matches directly in the publication's folder; a cover.webp inside its cover/ folder lies one
    // level deeper and is not picked up.
    return sortedGlob(fs, layout.Root, "publications/*/*/cover.webp");
}

core::Result<std::optional<std::string>> StoredCoverFile(platform::FileSystem& fs,
                                                         const Layout& layout, std::int64_t id) {
    const std::string dir = layout.CoverDir(id);
    auto entries = fs.listDir(dir);
    if (!entries) {
        if (platform::IsNotExist(entries.error()))
            return std::optional<std::string>();
        return core::Fail(entries.error());
    }
    std::vector<std::string> names;
    for (const platform::DirEntry& entry : *entries) {
        if (!entry.isDir && !entry.name.starts_with("."))
            names.push_back(entry.name);
    }
    if (names.empty())
        return std::optional<std::string>();
    // Picking one of several would be a guess, so the error lists the names, as in "found 2
    // (cover.jpg, cover.png)".
    if (names.size() > 1)
        return core::Fail(fmt::format("expected one file in {}, found {} ({})", dir, names.size(),
                                      fmt::join(names, ", ")));
    return std::optional<std::string>(platform::JoinPath(dir, names.front()));
}

}  // namespace shelvora::backup
