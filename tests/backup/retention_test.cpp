#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>

#include "backup/layout.hpp"
#include "backup/repository.hpp"
#include "backup/retention.hpp"
#include "live_fixture.hpp"

namespace shelvora::backup {
namespace {

using testing::background;
using ::testing::ElementsAreArray;
using testing::LiveTenant;
using testing::TempDir;

// The names of the snapshots a plan keeps, oldest first.
std::vector<std::string> kept(const std::vector<PruneDecision>& plan) {
    std::vector<std::string> out;
    for (const PruneDecision& d : plan) {
        if (d.Keep)
            out.push_back(d.Name);
    }
    return out;
}

OffsetAt fixedOffset(int hours) {
    return [hours](core::SystemTime) { return hours * 3600; };
}

// Thirty snapshots over two months: every other day at 02:00 UTC from 1 January to
// 26 February, and a second one late on 26 February.
std::vector<std::string> twoMonthsOfStarts() {
    std::vector<std::string> starts;
    for (int day = 1; day <= 31; day += 2)
        starts.push_back(fmt::format("2025-01-{:02}T02:00:00Z", day));
    for (int day = 2; day <= 26; day += 2)
        starts.push_back(fmt::format("2025-02-{:02}T02:00:00Z", day));
    starts.emplace_back("2025-02-26T23:00:00Z");
    return starts;
}

std::string nameOf(std::string_view start) {
    return SnapshotDirName(core::ParseRFC3339(start).value());
}

TEST(Retention, KeepsTheExpectedSnapshotsOfTwoMonthsOfNightlyBackups) {
    LiveTenant tenant(
        "publications=2,authorities=1,collections=0,hard-copies=0,users=0,tasks=0,assets=1,"
        "covers=0");
    TempDir repo;
    std::ostringstream progress;
    const auto starts = twoMonthsOfStarts();
    ASSERT_EQ(starts.size(), 30u);
    for (const std::string& start : starts)
        ASSERT_TRUE(
            Create(background(), tenant.api(), tenant.createOptions(repo.path(), progress, start)))
            << start;
    auto snapshots = ListSnapshots(platform::RealFileSystem(), repo.path()).value();
    ASSERT_EQ(snapshots.size(), 30u);

    struct row {
        const char* name;
        RetentionPolicy policy;
        int utcOffsetHours;
        std::vector<std::string> keptStarts;
    };
    const std::vector<row> rows = {
        // The newest of each of the last seven days with a snapshot (the late one wins
        // 26 February), and the newest of each of the two months.
        {"daily 7, monthly 2, UTC",
         {.Daily = 7, .Monthly = 2},
         0,
         {"2025-01-31T02:00:00Z", "2025-02-14T02:00:00Z", "2025-02-16T02:00:00Z",
          "2025-02-18T02:00:00Z", "2025-02-20T02:00:00Z", "2025-02-22T02:00:00Z",
          "2025-02-24T02:00:00Z", "2025-02-26T23:00:00Z"}},
        // Two hours east the late one falls on 27 February locally: both of 26 February's
        // UTC snapshots are the newest of their local days, and the seventh day is one earlier.
        {"daily 7, monthly 2, UTC+2",
         {.Daily = 7, .Monthly = 2},
         2,
         {"2025-01-31T02:00:00Z", "2025-02-16T02:00:00Z", "2025-02-18T02:00:00Z",
          "2025-02-20T02:00:00Z", "2025-02-22T02:00:00Z", "2025-02-24T02:00:00Z",
          "2025-02-26T02:00:00Z", "2025-02-26T23:00:00Z"}},
        {"last 3",
         {.Last = 3},
         0,
         {"2025-02-24T02:00:00Z", "2025-02-26T02:00:00Z", "2025-02-26T23:00:00Z"}},
        // ISO weeks start on Monday: 24 Feb, 17 Feb (newest: 22nd), 10 Feb (newest: 16th).
        {"weekly 3",
         {.Weekly = 3},
         0,
         {"2025-02-16T02:00:00Z", "2025-02-22T02:00:00Z", "2025-02-26T23:00:00Z"}},
        // More periods asked for than there are: everything each rule can find stays.
        {"monthly 12", {.Monthly = 12}, 0, {"2025-01-31T02:00:00Z", "2025-02-26T23:00:00Z"}},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        std::vector<std::string> expected;
        for (const std::string& start : r.keptStarts)
            expected.push_back(nameOf(start));
        EXPECT_THAT(kept(PlanPrune(snapshots, r.policy, fixedOffset(r.utcOffsetHours))),
                    ElementsAreArray(expected));
    }
}

SnapshotInfo complete(std::string_view start, std::string host = "a.test") {
    SnapshotInfo s;
    s.Name = nameOf(start);
    s.State = SnapshotState::Complete;
    s.Host = std::move(host);
    s.StartedAt = core::ParseRFC3339Zoned(start).value();
    return s;
}

SnapshotInfo other(std::string_view start, SnapshotState state) {
    SnapshotInfo s;
    s.Name = nameOf(start);
    s.State = state;
    return s;
}

TEST(Retention, KeepsEachHostsNewestAndOnlyRemovesStaleIncompleteFolders) {
    SnapshotInfo undated = complete("2025-01-04T12:00:00Z");
    undated.StartedAt.reset();
    const std::vector<SnapshotInfo> snapshots = {
        other("2025-01-01T00:00:00Z", SnapshotState::Incomplete),
        complete("2025-01-02T00:00:00Z", "b.test"),
        other("2025-01-03T00:00:00Z", SnapshotState::Unreadable),
        complete("2025-01-04T00:00:00Z"),
        undated,
        complete("2025-01-05T00:00:00Z"),
        complete("2025-01-06T00:00:00Z"),
        other("2025-01-07T00:00:00Z", SnapshotState::Incomplete),
    };
    auto plan = PlanPrune(snapshots, {.Last = 1}, fixedOffset(0));
    ASSERT_EQ(plan.size(), snapshots.size());
    std::vector<std::pair<bool, std::vector<std::string>>> fates;
    for (const PruneDecision& d : plan)
        fates.emplace_back(d.Keep, d.Reasons);
    using reasons = std::vector<std::string>;
    EXPECT_EQ(fates, (std::vector<std::pair<bool, reasons>>{
                         {false, reasons{"incomplete"}},
                         // The only snapshot of its host: the rules of another host never
                         // reach it.
                         {true, reasons{"newest", "last"}},
                         {true, reasons{"unreadable manifest"}},
                         {false, reasons{}},
                         // No start time to place it by: kept, and no rule counts it.
                         {true, reasons{}},
                         {false, reasons{}},
                         {true, reasons{"newest", "last"}},
                         // After the newest complete one: may be a backup still running.
                         {true, reasons{"incomplete, newer than the newest complete one"}},
                     }));
}

}  // namespace
}  // namespace shelvora::backup
