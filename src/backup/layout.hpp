#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/time.hpp"

namespace shelvora::backup {

// The name of a snapshot folder for a run started at `t`: UTC, "2025-03-07T14-05-09Z", so
// names sort in time order and hold no colon.
std::string SnapshotDirName(core::SystemTime t);
// Whether a folder name has the shape SnapshotDirName gives: only such folders of a
// repository are snapshots; anything else in it is left alone.
bool IsSnapshotDirName(std::string_view name);

// The shard folder of a publication: its id modulo 1000 (negative ids included) as three
// digits.
std::string pubShard(std::int64_t id);
// The shard folder of an authority or collection: the last three bytes of its id after
// left-padding it with "0" to three bytes.
std::string idShard(std::string_view id);

// Where everything of one snapshot lives, below its folder. Pure path arithmetic: ids and
// names must have passed safePathElement before they get here.
struct Layout {
    std::string Root;

    std::string PublicationJSON(std::int64_t id) const;
    std::string AssetsDir(std::int64_t id) const;
    std::string AssetFile(std::int64_t id, std::string_view assetID,
                          std::string_view filename) const;
    std::string CoverDir(std::int64_t id) const;
    std::string CoverFile(std::int64_t id, std::string_view filename) const;
    std::string HardCopyJSON(std::int64_t publicationID, std::int64_t hardCopyID) const;
    std::string AuthorityJSON(std::string_view id) const;
    std::string CollectionJSON(std::string_view id) const;

    // A path relative to Root with "/" separators: the manifest's key for a file. A path
    // outside Root comes back unchanged.
    std::string relPath(std::string_view path) const;
};

// Whether `s` may become one path element: not empty, not "." or "..", no "/" or "\\", and
// no NUL (which would cut the name short at the operating system).
bool safePathElement(std::string_view s);

// The 32 hexadecimal digits of an "md5:<hex>" checksum, lower-cased; nullopt for any other
// algorithm or shape.
std::optional<std::string> parseChecksum(std::string_view checksum);

}  // namespace shelvora::backup
