/*
 * Turns times and record ids into snapshot names and paths, and checks names and checksums before
 * use. Records are spread over shard folders by the end of their id, so that one folder need not
 * hold them all. The path methods only join text and never touch the disk; relPath goes the other
 * way and strips Root.
 */
#include "backup/layout.hpp"

#include <fmt/format.h>

#include "core/text.hpp"
#include "platform/file_system.hpp"

namespace shelvora::backup {

namespace {

bool isHexDigit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

}  // namespace

std::string SnapshotDirName(core::SystemTime t) {
    // Offset 0 makes the fields UTC, as the literal "Z" states. Fractions are left out, so two
    // times within one second give the same name.
    core::CivilTime c = core::Civil(core::ZonedTime{t, 0});
    return fmt::format("{:04}-{:02}-{:02}T{:02}-{:02}-{:02}Z", c.year, c.month, c.day, c.hour,
                       c.minute, c.second);
}

bool IsSnapshotDirName(std::string_view name) {
    // Each "0" stands for any digit and the other characters for themselves. Only the shape is
    // tested: month 99 would pass.
    constexpr std::string_view kShape = "0000-00-00T00-00-00Z";
    if (name.size() != kShape.size())
        return false;
    for (std::size_t i = 0; i < kShape.size(); ++i) {
        bool digitWanted = kShape[i] == '0';
        bool digit = name[i] >= '0' && name[i] <= '9';
        if (digitWanted ? !digit : name[i] != kShape[i])
            return false;
    }
    return true;
}

std::string pubShard(std::int64_t id) {
    // The remainder of a negative id is negative, hence the second step: -7 gives -7, then 993.
    // 1234005 gives "005".
    return fmt::format("{:03}", ((id % 1000) + 1000) % 1000);
}

std::string idShard(std::string_view id) {
    // "7" is padded to "007", while "ab123" needs no padding and gives "123".
    std::string padded(id.size() < 3 ? 3 - id.size() : 0, '0');
    padded += id;
    return padded.substr(padded.size() - 3);
}

// Id 1234 gives publications/234/1234.json, next to the folder 1234 that holds its assets, cover
// and hard copies.
std::string Layout::PublicationJSON(std::int64_t id) const {
    return fmt::format("{}/publications/{}/{}.json", Root, pubShard(id), id);
}

std::string Layout::AssetsDir(std::int64_t id) const {
    return fmt::format("{}/publications/{}/{}/assets", Root, pubShard(id), id);
}

std::string Layout::AssetFile(std::int64_t id, std::string_view assetID,
                              std::string_view filename) const {
    return fmt::format("{}/{}/{}", AssetsDir(id), assetID, filename);
}

std::string Layout::CoverDir(std::int64_t id) const {
    return fmt::format("{}/publications/{}/{}/cover", Root, pubShard(id), id);
}

std::string Layout::CoverFile(std::int64_t id, std::string_view filename) const {
    return platform::JoinPath(CoverDir(id), filename);
}

std::string Layout::HardCopyJSON(std::int64_t publicationID, std::int64_t hardCopyID) const {
    return fmt::format("{}/publications/{}/{}/hard_copies/{}.json", Root, pubShard(publicationID),
                       publicationID, hardCopyID);
}

std::string Layout::AuthorityJSON(std::string_view id) const {
    return fmt::format("{}/authorities/{}/{}.json", Root, idShard(id), id);
}

std::string Layout::CollectionJSON(std::string_view id) const {
    return fmt::format("{}/collections/{}/{}.json", Root, idShard(id), id);
}

std::string Layout::relPath(std::string_view path) const {
    std::string_view root = Root;
    while (root.size() > 1 && root.back() == '/')
        root.remove_suffix(1);
    // The "/" after the root must match too: with Root "/b", "/b/x" gives "x" but "/bc/x" is left
    // whole.
    if (path.size() > root.size() && path.starts_with(root) && path[root.size()] == '/')
        return std::string(path.substr(root.size() + 1));
    return std::string(path);
}

bool safePathElement(std::string_view s) {
    // The explicit length 3 keeps the NUL in the set; without it the literal would end before that
    // character.
    return !s.empty() && s != "." && s != ".." &&
           s.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos;
}

std::optional<std::string> parseChecksum(std::string_view checksum) {
    constexpr std::string_view kPrefix = "md5:";
    if (!checksum.starts_with(kPrefix) || checksum.size() != kPrefix.size() + 32)
        return std::nullopt;
    std::string_view hex = checksum.substr(kPrefix.size());
    for (char c : hex) {
        if (!isHexDigit(c))
            return std::nullopt;
    }
    // Lower case lets the result be compared as text with the digest FileMD5 gives.
    return core::ToLowerAscii(hex);
}

}  // namespace shelvora::backup
