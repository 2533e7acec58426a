/*
 * Checks how a manifest is encoded, decoded, saved and chosen as the base for the next backup, and
 * how the README is made from it. Most tests start from sample(), change a few fields, and compare
 * either the exact text or the error message. Tests that touch the disk use a temporary folder,
 * with a FaultyFileSystem where a step of the write has to fail. Exact messages matter here,
 * because they are the only way these tests tell one refusal from another in most cases.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <limits>
#include <sstream>

#include "backup/manifest.hpp"
#include "backup/readme.hpp"
#include "platform/os_error.hpp"
#include "support/faulty_file_system.hpp"
#include "temp_dir.hpp"

namespace shelvora::backup {
namespace {

using testing::ReadAll;
using testing::TempDir;

// The zone offset of the text is kept, not only the instant; the round-trip test reads it back.
core::ZonedTime at(std::string_view text) {
    return core::ParseRFC3339Zoned(text).value();
}

// Host and start are the parts that the search for a previous snapshot looks at, so they can be
// varied while the rest stays fixed.
Manifest sample(std::string host = "lib.example",
                std::string_view started = "2025-03-07T14:05:09.5Z") {
    Manifest m;
    m.CLIVersion = "0.2.1";
    m.Host = std::move(host);
    m.Context = "prod";
    m.StartedAt = at(started);
    m.FinishedAt = at("2025-03-07T14:06:00Z");
    return m;
}

TEST(Manifest, EncodesFieldsInOrderWithEmptyWarningsAndNullPrevious) {
    Manifest m = sample();
    m.Counts["publications"] = 1;
    // This entry is added first but printed second, since the files are written in key order. Its
    // empty MD5 leaves the md5 field out altogether.
    m.Files["publications/001/1.json"] = {"ab", 12, ""};
    m.Files["a/x.pdf"] = {"cd", 3, "ef"};
    // The whole text is compared, including the final newline. All six counts are printed although
    // one was set, the missing previous snapshot is null, and the empty warnings stay a list, so a
    // reader finds these fields in every manifest.
    EXPECT_EQ(EncodeManifest(m).value(), R"({
  "format_version": 2,
  "cli_version": "0.2.1",
  "host": "lib.example",
  "context": "prod",
  "started_at": "2025-03-07T14:05:09.5Z",
  "finished_at": "2025-03-07T14:06:00Z",
  "previous": null,
  "counts": {
    "assets": 0,
    "authorities": 0,
    "collections": 0,
    "covers": 0,
    "hard_copies": 0,
    "publications": 1
  },
  "files": {
    "a/x.pdf": {
      "sha256": "cd",
      "size": 3,
      "md5": "ef"
    },
    "publications/001/1.json": {
      "sha256": "ab",
      "size": 12
    }
  },
  "warnings": []
}
)");
}

TEST(Manifest, RoundTripsThroughTheFolder) {
    TempDir dir;
    Manifest m = sample();
    // Nine digits of fraction and an offset of one hour must both survive; writing the time in UTC
    // would lose the offset of 3600 seconds checked below.
    m.StartedAt = at("2025-03-07T15:05:09.123456789+01:00");
    m.Previous = "2025-03-06T10-00-00Z";
    // 1LL << 40 does not fit in 32 bits, so a size narrowed on the way would show up.
    m.Files["a/x.pdf"] = {"cd", 1LL << 40, "ef"};
    m.Warnings.push_back({"asset", "a1", "no url"});
    ASSERT_TRUE(WriteManifest(platform::RealFileSystem(), dir.path(), m));

    auto loaded = LoadManifest(platform::RealFileSystem(), dir.path()).value();
    // Comparing the encoded texts covers every field that is written, without an equality operator
    // for Manifest.
    EXPECT_EQ(EncodeManifest(loaded).value(), EncodeManifest(m).value());
    EXPECT_EQ(loaded.StartedAt.offsetSeconds, 3600);
    EXPECT_EQ(std::filesystem::status(dir / "manifest.json").permissions(),
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    // One entry in the folder means that the write left no temporary file beside manifest.json.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()),
                            std::filesystem::directory_iterator()),
              1);
}

TEST(Manifest, LoadRefusesWhatItCannotRead) {
    TempDir dir;
    auto& fs = platform::RealFileSystem();
    auto missing = LoadManifest(fs, dir.path());
    ASSERT_FALSE(missing);
    // A missing manifest has to be recognisable as not existing, so that a caller can tell it from
    // one that is there but cannot be used.
    EXPECT_TRUE(platform::IsNotExist(missing.error()));

    // A missing version is read as 0 and refused as invalid, as is a negative one. A version above
    // 2 gets another message, because it may come from a newer program.
    const std::pair<std::string, std::string> cases[] = {
        {R"({"format_version": 3})",
         "unsupported backup format_version 3 (this CLI writes 2 and reads 1..2)"},
        {R"({"host": "x"})", "invalid backup format_version 0"},
        {R"({"format_version": -1})", "invalid backup format_version -1"},
    };
    for (const auto& [body, text] : cases) {
        dir.write("manifest.json", body);
        auto loaded = LoadManifest(fs, dir.path());
        ASSERT_FALSE(loaded) << body;
        EXPECT_EQ(loaded.error().text(), text);
    }
    dir.write("manifest.json", R"({"format_version": 4})");
    // Callers can recognise this case by the error value and need not compare its text.
    EXPECT_TRUE(core::Is(LoadManifest(fs, dir.path()).error(), ErrUnsupportedFormatVersion()));

    // Broken JSON, a field of the wrong type and an unreadable time share one prefix, which names
    // the file at fault.
    for (std::string body : {"{", R"({"format_version": "2"})",
                             R"({"format_version": 2, "started_at": "yesterday"})"}) {
        dir.write("manifest.json", body);
        auto loaded = LoadManifest(fs, dir.path());
        ASSERT_FALSE(loaded) << body;
        EXPECT_TRUE(loaded.error().text().starts_with("parse manifest.json: "))
            << loaded.error().text();
    }
    // Version 1 is still read and keeps its number after loading, and keys that are not known are
    // ignored.
    dir.write("manifest.json", R"({"format_version": 1, "unknown": true})");
    EXPECT_EQ(LoadManifest(fs, dir.path()).value().FormatVersion, 1);
}

// A float beyond the field's range used to be converted (undefined behaviour), and a larger
// integer wrapped: a format_version of 2^32 + 2 loaded as version 2.
TEST(Manifest, DecodeRefusesNumbersTheFieldsCannotHold) {
    // Each number is checked against the width of its field: 32 bits for the version, 64 for sizes
    // and counts. 2.5 is within range but has a fraction, and 9223372036854775808 is 2^63, one
    // more than the largest signed value. The message names the innermost key only.
    const std::pair<std::string, std::string> refused[] = {
        {R"({"format_version": 4294967298})",
         "format_version: 4294967298 is not an integer of 32 bits"},
        {R"({"format_version": 1e300})", "format_version: 1e+300 is not an integer of 32 bits"},
        {R"({"format_version": 2.5})", "format_version: 2.5 is not an integer of 32 bits"},
        {R"({"format_version": "2"})", "format_version: want an integer, got string"},
        {R"({"files": {"a": {"size": 1e300}}})", "size: 1e+300 is not an integer of 64 bits"},
        {R"({"files": {"a": {"size": 9223372036854775808}}})",
         "size: 9223372036854775808 is not an integer of 64 bits"},
        {R"({"counts": {"assets": -1e300}})", "assets: -1e+300 is not an integer of 64 bits"},
    };
    for (const auto& [body, text] : refused) {
        auto decoded = DecodeManifest(body);
        ASSERT_FALSE(decoded) << body;
        EXPECT_EQ(decoded.error().text(), text);
    }
    // The largest 64-bit value is accepted, and so is a negative count: decoding checks whether a
    // number fits, not whether it makes sense.
    auto edge = DecodeManifest(
        R"({"format_version": 2, "files": {"a": {"size": 9223372036854775807}}, "counts": {"assets": -1}})");
    ASSERT_TRUE(edge) << edge.error().text();
    EXPECT_EQ(edge->Files["a"].Size, std::numeric_limits<std::int64_t>::max());
    EXPECT_EQ(edge->Counts["assets"], -1);
}

TEST(Manifest, FailedWriteLeavesNothingBehind) {
    TempDir dir;
    const std::pair<const char*, std::optional<core::Error> shelvora::testing::FaultyFileSystem::*>
        steps[] = {{"write", &shelvora::testing::FaultyFileSystem::failWrite},
                   {"sync", &shelvora::testing::FaultyFileSystem::failSync},
                   {"close", &shelvora::testing::FaultyFileSystem::failClose},
                   {"rename", &shelvora::testing::FaultyFileSystem::failRename}};
    for (const auto& [name, step] : steps) {
        // Each step gets a fresh file system, so exactly one fault is set at a time.
        shelvora::testing::FaultyFileSystem fs;
        fs.*step = core::Error(std::string(name) + " failed");
        auto written = WriteManifest(fs, dir.path(), sample());
        ASSERT_FALSE(written) << name;
        EXPECT_EQ(written.error().text(), std::string(name) + " failed");
        // An empty folder rules out both a manifest and a temporary file. A half-written manifest
        // would be worse than none, since its presence marks a snapshot as complete.
        EXPECT_TRUE(std::filesystem::is_empty(dir.path())) << name;
    }
}

TEST(Manifest, FindPreviousChoosesTheLatestCompleteSnapshotOfTheHost) {
    TempDir repo;
    auto& fs = platform::RealFileSystem();
    // The assertion returns from this lambda only, so a failed write is reported but the test goes
    // on.
    auto put = [&](const std::string& name, const Manifest& m) {
        std::filesystem::create_directories(repo / name);
        ASSERT_TRUE(WriteManifest(fs, repo / name, m));
    };
    put("2025-01-01T00-00-00Z", sample("lib.example", "2025-01-01T00:00:00Z"));
    put("2025-01-03T00-00-00Z", sample("lib.example", "2025-01-03T00:00:00Z"));
    // 01:00 at +01:00 is midnight UTC, the same instant as the snapshot above. Comparing local
    // times or folder names would pick this one; with equal instants the earlier name wins.
    put("2025-01-03T00-00-01Z", sample("lib.example", "2025-01-03T01:00:00+01:00"));
    put("2025-01-04T00-00-00Z", sample("other.example", "2025-01-04T00:00:00Z"));
    std::filesystem::create_directories(repo / "2025-01-05T00-00-00Z");  // interrupted run
    // An unsupported version, a folder without a manifest and a stray file are passed over and do
    // not end the search, although two of them have later names than the expected result.
    repo.write("2025-01-06T00-00-00Z/manifest.json", R"({"format_version": 9})");
    repo.write("stray-file", "x");

    std::ostringstream progress;
    auto found = FindPrevious(fs, repo.path(), "lib.example", progress).value();
    EXPECT_EQ(found.Name, "2025-01-03T00-00-00Z");
    ASSERT_TRUE(found.Manifest);
    // The text is compared in full, so the snapshot of the other host is the only one that may
    // cause a warning here.
    EXPECT_EQ(progress.str(),
              "warning: skipping snapshot 2025-01-04T00-00-00Z (host other.example does not "
              "match lib.example)\n");

    // A repository that does not exist yet is the normal state before a first backup, so the
    // result is empty and not an error.
    std::ostringstream none;
    auto empty = FindPrevious(fs, repo / "missing", "lib.example", none).value();
    EXPECT_EQ(empty.Name, "");
    EXPECT_FALSE(empty.Manifest);
}

TEST(Readme, NamesHostTimesCountsAndWarnings) {
    Manifest m = sample();
    m.Counts["hard_copies"] = 230;
    std::string clean = RenderReadme(m);
    // The start time of 14:05:09.5 is shown without its fraction.
    EXPECT_TRUE(clean.starts_with("# Shelvora backup — lib.example\n\nTaken 2025-03-07 14:05:09 "))
        << clean;
    EXPECT_THAT(clean, ::testing::HasSubstr("by shelvora CLI 0.2.1."));
    EXPECT_THAT(clean, ::testing::HasSubstr("| Hard copies | 230 |"));
    // Without warnings the sentence about failed records must be absent, so that its presence
    // means something.
    EXPECT_THAT(clean, ::testing::Not(::testing::HasSubstr("record(s) failed")));
    for (const char* heading :
         {"## Contents", "## Handling", "## What a restore does NOT preserve",
          "## What this backup does NOT contain (non-exhaustive)", "## How to recover"})
        EXPECT_NE(clean.find(heading), std::string::npos) << heading;

    // The number shown is the count of warnings, here one asset and one cover, whatever their
    // kind.
    m.Warnings.push_back({"asset", "a", "no url"});
    m.Warnings.push_back({"cover", "1", "no url"});
    EXPECT_THAT(RenderReadme(m),
                ::testing::HasSubstr("**2 record(s) failed during this backup.**"));
}

}  // namespace
}  // namespace shelvora::backup
