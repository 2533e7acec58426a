/*
 * Fixes the folder layout of a snapshot and the way its records are found again. The Layout tests
 * call plain functions that turn times, ids and file names into paths, or refuse a name. The
 * Records tests write small files into a temporary folder and list them through the same Layout,
 * so writing and finding must agree on the paths. Their expected lists are ordered, since the
 * enumeration promises sorted output.
 */
#include <gtest/gtest.h>

#include "backup/layout.hpp"
#include "backup/records.hpp"
#include "platform/file_system.hpp"
#include "support/faulty_file_system.hpp"
#include "temp_dir.hpp"

namespace shelvora::backup {
namespace {

using testing::TempDir;

TEST(Layout, SnapshotDirNameIsUTCWithoutColons) {
    // 15:05:09.75 at +01:00 is 14:05:09.75 in UTC. The fraction is cut off, as rounding would give
    // second 10.
    auto t = core::ParseRFC3339("2025-03-07T15:05:09.75+01:00").value();
    EXPECT_EQ(SnapshotDirName(t), "2025-03-07T14-05-09Z");
}

TEST(Layout, PublicationShards) {
    // The shard is the id modulo 1000, padded to three digits, so 1000 shares "000" with 0. A
    // negative id wraps to a positive remainder, -7 to 993, which keeps a minus sign out of the
    // folder name.
    const std::pair<std::int64_t, const char*> cases[] = {
        {0, "000"}, {7, "007"}, {999, "999"}, {1000, "000"}, {12345, "345"}, {-7, "993"}};
    for (auto [id, shard] : cases)
        EXPECT_EQ(pubShard(id), shard) << id;
}

TEST(Layout, Paths) {
    Layout l{"/snap"};
    // A publication's record lies beside the folder of the same id: 345/12345.json next to
    // 345/12345/, which holds its assets, cover and hard copies.
    EXPECT_EQ(l.PublicationJSON(12345), "/snap/publications/345/12345.json");
    EXPECT_EQ(l.AssetFile(7, "a1", "x.pdf"), "/snap/publications/007/7/assets/a1/x.pdf");
    EXPECT_EQ(l.CoverFile(7, "c.png"), "/snap/publications/007/7/cover/c.png");
    EXPECT_EQ(l.HardCopyJSON(1000, 3), "/snap/publications/000/1000/hard_copies/3.json");
    // Text ids are sharded by their last three characters, padded on the left with zeros: "abcdef"
    // gives "def" and "ab" gives "0ab".
    EXPECT_EQ(l.AuthorityJSON("7"), "/snap/authorities/007/7.json");
    EXPECT_EQ(l.AuthorityJSON("abcdef"), "/snap/authorities/def/abcdef.json");
    EXPECT_EQ(l.CollectionJSON("ab"), "/snap/collections/0ab/ab.json");
    // A path outside the snapshot comes back unchanged. "/snapshot/x" begins with the letters of
    // "/snap" but is not inside it, so the prefix has to end at a slash.
    EXPECT_EQ(l.relPath("/snap/publications/007/7.json"), "publications/007/7.json");
    EXPECT_EQ(l.relPath("/elsewhere/x"), "/elsewhere/x");
    EXPECT_EQ(l.relPath("/snapshot/x"), "/snapshot/x");
}

TEST(Layout, SafePathElement) {
    // Dots are refused only when they make up "." or "..", so "..." and ".hidden" are ordinary
    // names, and bytes beyond ASCII are accepted.
    for (std::string_view ok : {"a", "paper.pdf", "...", ".hidden", "Übersicht.pdf"})
        EXPECT_TRUE(safePathElement(ok)) << ok;
    using namespace std::string_view_literals;
    // The sv suffix keeps the length of each literal. Made from a plain pointer, the last one
    // would stop at its NUL and become "a", which is a valid name.
    for (std::string_view bad : {""sv, "."sv, ".."sv, "../x"sv, "a/b"sv, "a\\b"sv, "/"sv, "a\0b"sv})
        EXPECT_FALSE(safePathElement(bad)) << bad;
}

TEST(Layout, ParseChecksum) {
    // Upper-case digits come back in lower case, so the result can be compared directly with a
    // computed digest.
    EXPECT_EQ(parseChecksum("md5:0123456789ABCDEF0123456789abcdef"),
              "0123456789abcdef0123456789abcdef");
    // The prefix is matched exactly and must be followed by 32 hex digits and nothing else. The
    // cases include 31 digits, an upper-case prefix, a leading space, a trailing newline and a g
    // as last digit.
    for (std::string_view bad :
         {"", "md5:0123456789abcdef0123456789abcde", "MD5:0123456789abcdef0123456789abcdef",
          "sha256:0123456789abcdef0123456789abcdef", " md5:0123456789abcdef0123456789abcdef",
          "md5:0123456789abcdef0123456789abcdef\n", "md5:0123456789abcdef0123456789abcdeg"})
        EXPECT_FALSE(parseChecksum(bad)) << bad;
}

TEST(Records, GlobMatchesSegments) {
    EXPECT_TRUE(detail::matchSegment("[0-9]*.json", "1001.json"));
    // The class covers the first character only and the star takes the rest, so "1a.json" matches
    // although it is no number. The pattern must reach the end of the name, which is why
    // "1.json.tmp" does not.
    EXPECT_TRUE(detail::matchSegment("[0-9]*.json", "1a.json"));
    EXPECT_FALSE(detail::matchSegment("[0-9]*.json", "a1.json"));
    EXPECT_FALSE(detail::matchSegment("[0-9]*.json", "1.json.tmp"));
    EXPECT_TRUE(detail::matchSegment("*", ""));
    EXPECT_TRUE(detail::matchSegment("cover.webp", "cover.webp"));
}

TEST(Records, EnumerationIsSortedByWholePath) {
    TempDir dir;
    // Among the records are names that each listing has to pass over: ".rec-x", "notes.txt", and
    // files that belong to another kind.
    for (const char* rel :
         {"publications/001/1001.json", "publications/001/1.json", "publications/000/1000.json",
          "publications/001/1a.json", "publications/001/.rec-x", "publications/001/1/cover/c.png",
          "publications/001/1/hard_copies/5.json", "publications/000/1000/hard_copies/12.json",
          "authorities/007/7.json", "authorities/def/abcdef.json", "authorities/def/notes.txt",
          "collections/x/deep/er/c.json", "publications/001/1/cover.webp"})
        dir.write(rel, "{}");
    auto& fs = platform::RealFileSystem();
    Layout l{dir.path()};
    // Whole paths are compared by character, not by number. After "1" come ".", "0" and "a" in
    // that order, so the result is 1.json, 1001.json, 1a.json.
    EXPECT_EQ(PublicationRecordFiles(fs, l).value(),
              (Paths{dir / "publications/000/1000.json", dir / "publications/001/1.json",
                     dir / "publications/001/1001.json", dir / "publications/001/1a.json"}));
    EXPECT_EQ(HardCopyRecordFiles(fs, l).value(),
              (Paths{dir / "publications/000/1000/hard_copies/12.json",
                     dir / "publications/001/1/hard_copies/5.json"}));
    EXPECT_EQ(AuthorityRecordFiles(fs, l).value(),
              (Paths{dir / "authorities/007/7.json", dir / "authorities/def/abcdef.json"}));
    // Collections are found at any depth, unlike publications, which are expected directly inside
    // a shard folder.
    EXPECT_EQ(CollectionRecordFiles(fs, l).value(), Paths{dir / "collections/x/deep/er/c.json"});
    // The older cover form is a cover.webp directly in the publication's folder; cover/c.png must
    // not be listed here.
    EXPECT_EQ(legacyCoverFiles(fs, l).value(), Paths{dir / "publications/001/1/cover.webp"});
}

TEST(Records, MissingFoldersHoldNothingButUnreadableOnesFail) {
    TempDir dir;
    Layout l{dir / "nothing-here"};
    auto& fs = platform::RealFileSystem();
    EXPECT_TRUE(PublicationRecordFiles(fs, l).value().empty());
    EXPECT_TRUE(AuthorityRecordFiles(fs, l).value().empty());

    dir.write("publications/001/1.json", "{}");
    shelvora::testing::FaultyFileSystem faulty;
    // A failed listing must not pass for an empty one, or a snapshot that cannot be read would
    // look like one without records. The file written above shows that there was something to
    // find.
    faulty.failList = core::Error("open x: permission denied");
    auto listed = PublicationRecordFiles(faulty, Layout{dir.path()});
    ASSERT_FALSE(listed);
    EXPECT_EQ(listed.error().text(), "open x: permission denied");
}

TEST(Records, StoredCoverFile) {
    TempDir dir;
    Layout l{dir.path()};
    auto& fs = platform::RealFileSystem();
    EXPECT_EQ(StoredCoverFile(fs, l, 7).value(), std::nullopt);

    // A name starting with ".dl-" is an unfinished download, so the publication still counts as
    // having no cover.
    dir.write("publications/007/7/cover/.dl-123", "partial");
    EXPECT_EQ(StoredCoverFile(fs, l, 7).value(), std::nullopt);

    dir.write("publications/007/7/cover/a.png", "x");
    EXPECT_EQ(StoredCoverFile(fs, l, 7).value(), dir / "publications/007/7/cover/a.png");

    // With two files there is no way to tell which is the cover, so the call fails and names both
    // in sorted order instead of picking one.
    dir.write("publications/007/7/cover/b.jpg", "y");
    auto two = StoredCoverFile(fs, l, 7);
    ASSERT_FALSE(two);
    EXPECT_EQ(two.error().text(), "expected one file in " + dir.path() +
                                      "/publications/007/7/cover, found 2 (a.png, b.jpg)");
}

}  // namespace
}  // namespace shelvora::backup
