/*
 * Runs Create against a simulated tenant while parts of it fail, and checks which failures become
 * warnings and which abort the run. Faults are set up through the tenant's /_sim/faults endpoint
 * or its constructor, and have to be in place before Create starts. The rule behind the tests is
 * that manifest.json marks a finished snapshot: a completed run has one even with warnings, an
 * aborted or cancelled run has none. Where the content matters, ExpectSnapshotVerifies also
 * compares the files on disk with that manifest.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "backup/sweep.hpp"
#include "live_fixture.hpp"
#include "snapshot_checks.hpp"

namespace shelvora::backup {
namespace {

using namespace testing;
namespace fs = std::filesystem;

// Looks one level down, into each folder of the repository, because a failed Create returns no
// path to look in. It cannot tell which snapshot has the manifest, so its callers use a repository
// that has seen a single run.
bool hasManifest(const std::string& repo) {
    for (const auto& entry : fs::directory_iterator(repo)) {
        if (fs::exists(entry.path() / "manifest.json"))
            return true;
    }
    return false;
}

// No records is a valid result and must not be confused with a failed sweep. The verification
// still expects two files on disk, the manifest and the README, next to an empty file list.
TEST(SweepFailures, AnEmptyAccountMakesACompleteEmptySnapshot) {
    LiveTenant tenant("empty");
    TempDir repo;
    std::ostringstream progress;
    auto s = Create(background(), tenant.api(),
                    tenant.createOptions(repo.path(), progress, "2025-03-07T14:05:09Z"));
    ASSERT_TRUE(s) << s.error().text();
    EXPECT_EQ(s->Counts, NewCounts());
    Manifest m = LoadManifest(platform::RealFileSystem(), s->SnapshotDir).value();
    EXPECT_TRUE(m.Files.empty());
    EXPECT_TRUE(m.Warnings.empty());
    ExpectSnapshotVerifies(s->SnapshotDir, m);
}

TEST(SweepFailures, AStormOfServerErrorsOnOneFileEndsInOneWarning) {
    LiveTenant tenant(
        "publications=4,authorities=0,collections=0,hard-copies=0,users=0,tasks=0,"
        "assets=4,covers=0");
    Json pub = Json::parse(tenant.api().GetPublication(background(), "2").value());
    std::string url = pub["assets"][0]["url"];
    std::string path = url.substr(url.find("/storage/"), url.find('?') - url.find("/storage/"));
    tenant.call("POST", "/_sim/faults", Json{{"spec", "GET " + path + " status=503"}});

    TempDir repo;
    std::ostringstream progress;
    auto s = Create(background(), tenant.api(),
                    tenant.createOptions(repo.path(), progress, "2025-03-07T14:05:09Z"));
    ASSERT_TRUE(s) << s.error().text();
    // Messages show the URL without its query, so the expected text is cut the same way.
    const std::string shown = url.substr(0, url.find('?'));
    // Compares the whole output, so a line printed for each retry would fail the test.
    EXPECT_EQ(progress.str(), "warning: asset " + pub["assets"][0]["id"].get<std::string>() +
                                  ": download " + shown + ": status 503\n");
    EXPECT_EQ(s->Warnings.size(), 1u);
    // Three of the four assets were stored; the broken one is missing from the count but does not
    // stop the run.
    EXPECT_EQ(s->Counts.at("assets"), 3);
    // Three attempts at the broken file, one at each of the others.
    EXPECT_EQ(tenant.downloads()->count(), 6u);
    EXPECT_TRUE(hasManifest(repo.path()));
}

TEST(SweepFailures, APageWithoutRecordsAbortsWithoutAManifest) {
    LiveTenant tenant(
        "publications=250,authorities=0,collections=0,hard-copies=0,users=0,tasks=0,"
        "assets=0,covers=0");
    // A 200 whose body holds no records: taken for the last page, it would end the walk after
    // 100 of 250 publications with a snapshot that looks complete.
    tenant.call("POST", "/_sim/faults",
                Json{{"spec", "GET /api/v3/publications/all param=page=2 status=200"}});

    TempDir repo;
    std::ostringstream progress;
    auto s = Create(background(), tenant.api(),
                    tenant.createOptions(repo.path(), progress, "2025-03-07T14:05:09Z"));
    // The missing member itself has to be the error. An empty page is a proper end of the list,
    // and a body without records must not pass for one.
    ASSERT_FALSE(s);
    EXPECT_NE(s.error().text().find("decode list response: no member \"records\""),
              std::string::npos)
        << s.error().text();
    EXPECT_FALSE(hasManifest(repo.path()));
}

// Pins both edges of the abort rule. Five of nine is over half and still completes, so the
// percentage is not applied to so small a sweep. With ten, one failure is exactly 10% and not over
// it, while two make 20% and abort.
TEST(SweepFailures, TooManyFailedPublicationsAbortWithoutAManifest) {
    struct thresholdCase {
        int publications;
        std::vector<int> failing;
        std::string error;  // empty: the run completes
    };
    const thresholdCase cases[] = {
        {9, {1, 2, 3, 4, 5}, ""},
        {10, {4}, ""},
        {10, {4, 7}, "backup aborted: 2/10 publication records failed (over the 10% threshold)"},
    };
    for (const thresholdCase& c : cases) {
        std::vector<std::string> faults;
        for (int id : c.failing)
            faults.push_back("GET /api/v3/publications/" + std::to_string(id) + " status=404");
        // Each case gets its own tenant and repository, so neither faults nor a manifest from an
        // earlier case can affect the next.
        LiveTenant tenant("publications=" + std::to_string(c.publications) +
                              ",authorities=0,collections=0,hard-copies=0,users=0,tasks=0,assets=0,"
                              "covers=0",
                          faults);
        TempDir repo;
        std::ostringstream progress;
        auto s = Create(background(), tenant.api(),
                        tenant.createOptions(repo.path(), progress, "2025-03-07T14:05:09Z"));
        SCOPED_TRACE(c.publications);
        if (c.error.empty()) {
            ASSERT_TRUE(s) << s.error().text();
            // One warning for each failed publication, with nothing added for the sweep as a
            // whole.
            EXPECT_EQ(s->Warnings.size(), c.failing.size());
            EXPECT_EQ(s->Warnings[0].Resource, "publication");
            EXPECT_TRUE(hasManifest(repo.path()));
        } else {
            ASSERT_FALSE(s);
            EXPECT_EQ(s.error().text(), c.error);
            EXPECT_FALSE(hasManifest(repo.path()));
        }
    }
}

// One of six publications fails here, which is about 17%, yet the run completes because the sweep
// is too small for the 10% threshold.
TEST(SweepFailures, RecordLevelProblemsAreWarningsAndTheSweepGoesOn) {
    LiveTenant tenant(
        "publications=6,authorities=2,collections=2,hard-copies=6,users=1,tasks=0,"
        "assets=0,covers=0");
    Json collections = tenant.call("GET", "/api/v3/collections?per_page=100");
    // The id is read before the fault is set, and the fault names the single record's path, so the
    // collection is still listed and fails only when fetched.
    std::string broken = collections[0]["id"];
    tenant.call("POST", "/_sim/faults",
                Json{{"spec", "GET /api/v3/collections/" + broken + " status=404"}});
    // A publication that fails leaves its hard copies without a stored publication.
    Json copies = tenant.call("GET", "/api/v3/hard_copies?per_page=100");
    // Taking the owner from an existing hard copy makes certain that the failed publication has at
    // least one to leave behind.
    std::int64_t orphanOf = copies[0]["publication"]["id"];
    tenant.call(
        "POST", "/_sim/faults",
        Json{{"spec", "GET /api/v3/publications/" + std::to_string(orphanOf) + " status=404"}});

    TempDir repo;
    std::ostringstream progress;
    auto s = Create(background(), tenant.api(),
                    tenant.createOptions(repo.path(), progress, "2025-03-07T14:05:09Z"));
    ASSERT_TRUE(s) << s.error().text();
    std::string lines = progress.str();
    EXPECT_THAT(lines, ::testing::HasSubstr("warning: collection " + broken + ": ")) << lines;
    EXPECT_THAT(lines,
                ::testing::HasSubstr("warning: publication " + std::to_string(orphanOf) + ": "))
        << lines;
    EXPECT_THAT(lines,
                ::testing::HasSubstr(": publication " + std::to_string(orphanOf) +
                                     " was not backed up this sweep; storing under a new folder\n"))
        << lines;
    EXPECT_EQ(s->Counts.at("collections"), 1);
    // All six are stored, including those of the failed publication, which go into a new folder.
    // For collections, just one of two remains.
    EXPECT_EQ(s->Counts.at("hard_copies"), 6);
    Manifest m = LoadManifest(platform::RealFileSystem(), s->SnapshotDir).value();
    // The manifest must keep the same warnings the caller gets, so that the gaps can still be seen
    // from the snapshot later.
    EXPECT_EQ(m.Warnings, s->Warnings);
    ExpectSnapshotVerifies(s->SnapshotDir, m);
}

// Only the download transport is wrapped, so API requests pass without cancelling and the run is
// stopped once file downloads have begun.
TEST(SweepFailures, CancellingDuringThePoolLeavesNoManifest) {
    LiveTenant tenant(
        "publications=40,authorities=0,collections=0,hard-copies=0,users=0,tasks=0,"
        "assets=20,covers=0");
    auto [ctx, cancel] = core::WithCancel(background());
    // Cancelled as the first file download goes out.
    class cancellingTransport final : public http::Transport {
      public:
        cancellingTransport(std::shared_ptr<http::Transport> inner, std::function<void()> onSend)
            : inner_(std::move(inner)), cancel_(std::move(onSend)) {}
        core::Result<http::Response> RoundTrip(http::Request& r) override {
            // Cancels first and then still sends the request, so the download may well succeed;
            // Create has to notice the cancelled context by itself.
            cancel_();
            return inner_->RoundTrip(r);
        }

      private:
        std::shared_ptr<http::Transport> inner_;
        std::function<void()> cancel_;
    };
    TempDir repo;
    std::ostringstream progress;
    CreateOptions o = tenant.createOptions(repo.path(), progress, "2025-03-07T14:05:09Z");
    o.Downloads = std::make_shared<cancellingTransport>(tenant.downloads(), cancel);
    auto s = Create(ctx, tenant.api(), o);
    ASSERT_FALSE(s);
    // The cause must remain recognisable through whatever text was wrapped around it.
    EXPECT_TRUE(core::Is(s.error(), core::ErrCanceled())) << s.error().text();
    EXPECT_FALSE(hasManifest(repo.path()));

    // The next run ignores the unfinished folder.
    std::ostringstream next;
    // Needs a fresh context, since ctx stays cancelled, and a later start time, which gives it a
    // folder name of its own.
    auto again = Create(background(), tenant.api(),
                        tenant.createOptions(repo.path(), next, "2025-03-08T14:05:09Z"));
    ASSERT_TRUE(again) << again.error().text();
    // No previous snapshot and nothing reused: files from the unfinished folder must not serve as
    // a base, because no manifest vouches for them.
    EXPECT_FALSE(LoadManifest(platform::RealFileSystem(), again->SnapshotDir).value().Previous);
    EXPECT_EQ(again->Reused, 0);
}

// The folder name comes from the start time, so two runs with the same one compete for the same
// folder. The second has to fail and leave the first as it was.
TEST(SweepFailures, ARunInTheSameSecondNeverWritesIntoAnExistingSnapshot) {
    LiveTenant tenant(
        "publications=2,authorities=1,collections=0,hard-copies=0,users=0,tasks=0,assets=1,"
        "covers=0");
    TempDir repo;
    std::ostringstream progress;
    auto first = Create(background(), tenant.api(),
                        tenant.createOptions(repo.path(), progress, "2025-03-07T14:05:09Z"));
    ASSERT_TRUE(first) << first.error().text();
    Manifest before = LoadManifest(platform::RealFileSystem(), first->SnapshotDir).value();
    // Changes the tenant between the runs, so a second run that did write into the folder would
    // produce different content and be noticed.
    tenant.call("DELETE", "/api/v3/publications/2");

    auto second = Create(background(), tenant.api(),
                         tenant.createOptions(repo.path(), progress, "2025-03-07T14:05:09Z"));
    ASSERT_FALSE(second);
    EXPECT_EQ(second.error().text(),
              "create snapshot dir: " + first->SnapshotDir + " already exists");
    // Compares the manifest on disk with what was loaded before the second run, encoded again. The
    // verification after it re-hashes the listed files and counts those on disk, so a changed or
    // added file would show as well.
    EXPECT_EQ(ReadAll(first->SnapshotDir + "/manifest.json"), EncodeManifest(before).value());
    ExpectSnapshotVerifies(first->SnapshotDir, before);
}

}  // namespace
}  // namespace shelvora::backup
