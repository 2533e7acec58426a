/*
 * Tests the offline half of the diff, and the text and JSON reports, on hand-made data without a
 * server. Records are decoded to an id and an optional time, two maps of those are compared into
 * created, deleted, updated and unchanged, and the result is rendered as lines for a reader or as
 * JSON. The summaries of backup and restore are checked in the same way.
 */
#include <gtest/gtest.h>

#include "backup/diff.hpp"
#include "backup/report.hpp"

namespace shelvora::backup {
namespace {

using detail::decodeDiffRecord;

TEST(Diff, RecordIDsAndTimes) {
    EXPECT_EQ(decodeDiffRecord(R"({"id": 42, "updated_at": "2025-01-01T00:00:00Z"})")->id, "42");
    EXPECT_EQ(decodeDiffRecord(R"({"id":1e2})")->id, "1e2");
    EXPECT_EQ(decodeDiffRecord(R"({"id":"abc\u0021"})")->id, "abc!");
    // A time that is null or cannot be parsed leaves updatedAt unset and the record usable; a
    // missing or empty id, by contrast, makes the record an error.
    EXPECT_FALSE(decodeDiffRecord(R"({"id":"x","updated_at":"yesterday"})")->updatedAt);
    EXPECT_FALSE(decodeDiffRecord(R"({"id":"x","updated_at":null})")->updatedAt);
    for (const char* bad : {R"({})", R"({"id":null})", R"({"id":""})", "[1]", "{"})
        EXPECT_FALSE(decodeDiffRecord(bad)) << bad;
    EXPECT_EQ(decodeDiffRecord(R"({"id":""})").error().text(), "record has no id");
}

TEST(Diff, ComparesTimestampsAsInstants) {
    auto t = [](const char* text) { return core::ParseRFC3339(text); };
    detail::recordMap snapshot{{"1", t("2025-01-01T10:00:00Z")},
                               {"2", t("2025-01-01T10:00:00Z")},
                               {"3", t("2025-01-01T10:00:00Z")},
                               {"4", std::nullopt},
                               {"9", t("2025-01-01T10:00:00Z")}};
    // Record 1 is unchanged, since 11:00 at +01:00 is the same instant as 10:00Z. Record 2 is one
    // second later. Records 3 and 4 lack a time on one side or on both, and without two times to
    // compare they count as updated.
    detail::recordMap live{{"1", t("2025-01-01T11:00:00+01:00")},
                           {"2", t("2025-01-01T10:00:01Z")},
                           {"3", std::nullopt},
                           {"4", std::nullopt},
                           {"100", std::nullopt},
                           {"10", std::nullopt}};
    ResourceDiff d = detail::compareRecords("publications", snapshot, live);
    EXPECT_EQ(d.Unchanged, 1);
    EXPECT_EQ(d.Updated, (std::vector<std::string>{"2", "3", "4"}));
    // The ids are sorted as numbers, so 10 comes before 100.
    EXPECT_EQ(d.Created, (std::vector<std::string>{"10", "100"}));
    EXPECT_EQ(d.Deleted, std::vector<std::string>{"9"});

    std::vector<std::string> mixed{"1a", "100", "b", "9", "a", "10", "-3"};
    detail::sortIDs(mixed);
    // Whole numbers come first, ordered by value and including negatives. Everything else follows
    // in text order, and "1a" belongs there because it is not a number throughout.
    EXPECT_EQ(mixed, (std::vector<std::string>{"-3", "9", "10", "100", "1a", "a", "b"}));
}

TEST(Diff, TextLinesCapLongIDLists) {
    Manifest m;
    m.StartedAt = core::ParseRFC3339Zoned("2025-03-07T14:05:09Z").value();
    DiffResult d;
    d.SnapshotDir = "backups/2025-03-07T14-05-09Z";
    // The fields after the name are created, deleted, updated and the unchanged count; the created
    // list is filled by the loop to 25, past the 20 that the text shows.
    ResourceDiff pubs{"publications", {}, {"3"}, {"4"}, 7};
    for (int i = 1; i <= 25; ++i)
        pubs.Created.push_back(std::to_string(i));
    d.Resources = {pubs, ResourceDiff{"authorities", {}, {}, {}, 4}};
    auto lines = diffLines(m, "lib.test", d);
    // One header, four lines for publications, one for authorities, a blank line and the advisory.
    // A resource without changes gets a single line.
    ASSERT_EQ(lines.size(), 8u);
    // The header is checked from both ends, which leaves the text after the time of day open.
    EXPECT_TRUE(
        lines[0].starts_with("Snapshot backups/2025-03-07T14-05-09Z (taken 2025-03-07 14:05:09 "))
        << lines[0];
    EXPECT_TRUE(lines[0].ends_with(") vs lib.test"));
    EXPECT_EQ(lines[1], "publications: 25 created, 1 deleted, 1 updated, 7 unchanged");
    EXPECT_EQ(lines[2],
              "  created: 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20 … "
              "and 5 more (use -o json)");
    EXPECT_EQ(lines[3], "  deleted: 3");
    EXPECT_EQ(lines[4], "  updated: 4");
    EXPECT_EQ(lines[5], "authorities: no changes (4 unchanged)");
    EXPECT_EQ(lines[6], "");
    EXPECT_EQ(lines[7],
              "Advisory: compares updated_at, not content — see `shelvora backup diff --help` "
              "for what it cannot see.");
    // The cap applies to the text alone; JSON carries all 25 ids.
    EXPECT_EQ(DiffResultJSON(d)["resources"][0]["created"].size(), 25u);
}

TEST(Report, SummaryLinesUseSingularForExactlyOne) {
    Summary s;
    s.SnapshotDir = "backups/2025-03-07T14-05-09Z";
    s.Counts["publications"] = 1;
    s.Counts["assets"] = 1;
    s.Counts["covers"] = 1;
    s.Counts["hard_copies"] = 230;
    s.Downloaded = 2;
    // Only a count of exactly 1 takes the singular, so 0 and 230 are both plural. The asset and
    // the cover together account for the 2 downloads.
    EXPECT_EQ(CreateSummaryLine(s),
              "Backup complete: backups/2025-03-07T14-05-09Z (1 publication, 1 asset, 1 cover: 2 "
              "downloaded / 0 reused, 0 authorities, 230 hard copies, 0 collections)");
    // Authorities and collections were never set in Counts and still appear as 0, so a reader of
    // the JSON finds all six keys.
    EXPECT_EQ(
        SummaryJSON(s).dump(),
        R"({"snapshot_dir":"backups/2025-03-07T14-05-09Z","counts":{"assets":1,"authorities":0,"collections":0,"covers":1,"hard_copies":230,"publications":1},"reused":0,"downloaded":2,"cloned_bytes":0,"warnings":[]})");

    RestoreSummary r;
    r.Created["hard_copies"] = 1;
    // The four values are resource, id, file and error, in the order in which the JSON below
    // prints them. The failure also adds "(1 failed)" to the summary line.
    r.Failed.push_back({"asset", "a", "f", "e"});
    EXPECT_EQ(RestoreSummaryLine(r),
              "Restore complete: 0 publications, 0 assets, 0 covers, 0 authorities, 1 hard copy, "
              "0 collections (1 failed)");
    EXPECT_EQ(RestoreSummaryJSON(r)["failed"][0].dump(),
              R"({"resource":"asset","id":"a","file":"f","error":"e"})");
}

}  // namespace
}  // namespace shelvora::backup
