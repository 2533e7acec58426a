#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "backup/layout.hpp"
#include "core/result.hpp"
#include "platform/file_system.hpp"

namespace shelvora::backup {

// The stored records of a snapshot, as absolute paths sorted in byte order of the whole path.
// Missing folders hold nothing; a folder that exists but cannot be read is an error, so a
// snapshot is never taken for smaller than it is.
using Paths = std::vector<std::string>;

// publications/*/[0-9]*.json
core::Result<Paths> PublicationRecordFiles(platform::FileSystem& fs, const Layout& layout);
// publications/*/*/hard_copies/*.json
core::Result<Paths> HardCopyRecordFiles(platform::FileSystem& fs, const Layout& layout);
// Every *.json file below authorities/.
core::Result<Paths> AuthorityRecordFiles(platform::FileSystem& fs, const Layout& layout);
// Every *.json file below collections/.
core::Result<Paths> CollectionRecordFiles(platform::FileSystem& fs, const Layout& layout);
// publications/*/*/cover.webp: the cover derivatives of format_version 1 snapshots.
core::Result<Paths> legacyCoverFiles(platform::FileSystem& fs, const Layout& layout);

// The one stored cover of a publication: none when its cover folder is missing or holds no
// file whose name does not begin with "." (left-over temporaries); more than one is the
// error "expected one file in %s, found %d (%s)".
core::Result<std::optional<std::string>> StoredCoverFile(platform::FileSystem& fs,
                                                         const Layout& layout, std::int64_t id);

// The files matching `pattern` below `root`: "/"-separated segments of literal text, "*"
// (any run) and "[a-z]" classes. Only the last segment matches files; the others match
// folders. Sorted.
core::Result<Paths> sortedGlob(platform::FileSystem& fs, const std::string& root,
                               std::string_view pattern);
// Every file below `dir` whose name ends in ".json", sorted.
core::Result<Paths> jsonFilesUnder(platform::FileSystem& fs, const std::string& dir);

namespace detail {
// Whether `name` matches one glob segment.
bool matchSegment(std::string_view pattern, std::string_view name);
}  // namespace detail

}  // namespace shelvora::backup
