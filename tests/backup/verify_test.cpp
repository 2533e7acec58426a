/*
 * Runs Verify on small snapshots written by WriteFakeSnapshot and checks how differences between
 * folder and manifest are sorted into missing, extra and mismatched files. A test writes the
 * snapshot first and only then changes the files, the manifest or the way the file system reads,
 * before it calls Verify with the manifest held in memory. That order matters, since the manifest
 * has to describe the files as they were before the damage.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "backup/verify.hpp"
#include "fake_snapshot.hpp"
#include "support/faulty_file_system.hpp"
#include "temp_dir.hpp"

namespace shelvora::backup {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using testing::TempDir;
using testing::WriteFakeSnapshot;

const core::Context& ctx() {
    static const core::Context background = core::Context::Background();
    return background;
}

// Two records of 8 bytes and two assets of 18, 52 bytes in all. The map keeps its keys sorted.
const std::map<std::string, std::string> kFiles = {
    {"publications/001/1.json", R"({"id":1})"},
    {"publications/001/1/assets/a1/paper.pdf", "%PDF-1.7 the paper"},
    {"publications/002/2.json", R"({"id":2})"},
    {"publications/002/2/assets/a2/notes.pdf", "%PDF-1.7 the notes"},
};

// Replaces the whole file or creates it; the parent folder has to exist already, as ofstream
// creates none.
void overwrite(const std::string& path, std::string_view bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

TEST(Verify, ASoundSnapshotIsCleanAndEveryByteIsRead) {
    TempDir repo;
    const std::string dir = repo / "snap";
    Manifest m = WriteFakeSnapshot(dir, kFiles, "2025-03-07T14:05:09Z", "lib.test", true);
    overwrite(dir + "/README.md", "# the readme is not listed and not extra");

    auto r = Verify(ctx(), dir, m).value();
    EXPECT_TRUE(r.Clean());
    EXPECT_EQ(r.Files, 4);
    std::int64_t bytes = 0;
    for (const auto& [key, content] : kFiles)
        bytes += static_cast<std::int64_t>(content.size());
    // The README's bytes are left out of this total just as the file is left out of the four.
    EXPECT_EQ(r.Bytes, bytes);
    EXPECT_EQ(verifyLines(r).back(), "Verified " + dir + ": 4 files, " + std::to_string(bytes) +
                                         " bytes: 0 missing, 0 extra, 0 mismatched");
}

TEST(Verify, ReportsMissingExtraAndMismatchedFilesSeparately) {
    TempDir repo;
    const std::string dir = repo / "snap";
    Manifest m = WriteFakeSnapshot(dir, kFiles, "2025-03-07T14:05:09Z", "lib.test", true);
    std::filesystem::remove(dir + "/publications/002/2.json");
    // One byte changed, same size: only the digest can tell.
    overwrite(dir + "/publications/001/1/assets/a1/paper.pdf", "%PDF-1.7 the papes");
    overwrite(dir + "/publications/001/1.json", R"({"id":11})");
    overwrite(dir + "/publications/001/.dl-left-over", "half a download");
    // The MD5 alone is wrong in the manifest: the one digest that disagrees is named.
    m.Files["publications/002/2/assets/a2/notes.pdf"].MD5 = std::string(32, '0');

    auto r = Verify(ctx(), dir, m).value();
    EXPECT_FALSE(r.Clean());
    // Mismatched files are read twice but their bytes count once.
    std::int64_t onDisk = 0;
    // Adds up listed files that still exist: 9 + 18 + 18 = 45 bytes. The removed record has no
    // size and the extra file is not listed, so neither counts.
    for (const auto& [key, entry] : m.Files) {
        if (std::filesystem::exists(dir + "/" + key))
            onDisk += static_cast<std::int64_t>(std::filesystem::file_size(dir + "/" + key));
    }
    EXPECT_EQ(r.Bytes, onDisk);
    EXPECT_THAT(r.Missing, ElementsAre("publications/002/2.json"));
    EXPECT_THAT(r.Extra, ElementsAre("publications/001/.dl-left-over"));
    ASSERT_EQ(r.Mismatched.size(), 3u);
    // Results come in byte order of their paths, where the dot in 1.json sorts before the slash in
    // 1/assets.
    EXPECT_EQ(r.Mismatched[0].Path, "publications/001/1.json");
    EXPECT_EQ(r.Mismatched[0].Problem, "size 9, listed 8");
    EXPECT_EQ(r.Mismatched[1].Path, "publications/001/1/assets/a1/paper.pdf");
    EXPECT_THAT(r.Mismatched[1].Problem, HasSubstr("sha256 "));
    // Digests are shortened to eight characters in the message, so only that much of the listed
    // one is looked for.
    EXPECT_THAT(r.Mismatched[1].Problem,
                HasSubstr(", listed " + m.Files.at(r.Mismatched[1].Path).SHA256.substr(0, 8)));
    EXPECT_EQ(r.Mismatched[2].Path, "publications/002/2/assets/a2/notes.pdf");
    EXPECT_THAT(r.Mismatched[2].Problem, HasSubstr(", listed 00000000…"));

    auto json = VerifyResultJSON(r);
    EXPECT_EQ(json["missing"], nlohmann::ordered_json::array({"publications/002/2.json"}));
    EXPECT_EQ(json["extra"], nlohmann::ordered_json::array({"publications/001/.dl-left-over"}));
    EXPECT_EQ(json["mismatched"][0], (nlohmann::ordered_json{{"path", "publications/001/1.json"},
                                                             {"problem", "size 9, listed 8"}}));
    EXPECT_THAT(verifyLines(r), ::testing::Contains("missing: publications/002/2.json"));
}

TEST(Verify, AMismatchIsReadAgainOnceBeforeItCounts) {
    TempDir repo;
    const std::string dir = repo / "snap";
    Manifest m = WriteFakeSnapshot(dir, kFiles, "2025-03-07T14:05:09Z");
    const std::string key = "publications/001/1/assets/a1/paper.pdf";
    for (int badReads : {1, 2}) {
        SCOPED_TRACE(badReads);
        // A fresh file system for each pass: its counter runs down as the flaky path is opened.
        // With 1 the second read is good and the file passes; with 2 both reads are bad and the
        // mismatch stands.
        shelvora::testing::FaultyFileSystem flaky;
        flaky.flakyPath = dir + "/" + key;
        flaky.flakyOpens = badReads;
        VerifyOptions options;
        options.FS = &flaky;

        auto r = Verify(ctx(), dir, m, options).value();
        EXPECT_EQ(flaky.flakyOpens, 0);
        if (badReads == 1) {
            EXPECT_TRUE(r.Clean()) << verifyLines(r).front();
        } else {
            ASSERT_EQ(r.Mismatched.size(), 1u);
            EXPECT_EQ(r.Mismatched[0].Path, key);
        }
    }
}

TEST(Verify, AManifestPathThatLeavesTheSnapshotIsNeverRead) {
    TempDir repo;
    const std::string dir = repo / "snap";
    repo.write("secret.txt", "not part of any snapshot");
    Manifest m = WriteFakeSnapshot(dir, {}, "2025-03-07T14:05:09Z");
    // The path leads to a real file and 24 is its true size, so a Verify that read it would report
    // a digest problem instead of the path.
    m.Files["../secret.txt"] = FileEntry{"00", 24, ""};

    auto r = Verify(ctx(), dir, m).value();
    ASSERT_EQ(r.Mismatched.size(), 1u);
    EXPECT_EQ(r.Mismatched[0].Problem, "the listed path leaves the snapshot; not read");
    EXPECT_EQ(r.Bytes, 0);
}

}  // namespace
}  // namespace shelvora::backup
