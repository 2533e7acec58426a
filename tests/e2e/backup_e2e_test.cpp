/*
 * Runs the built shelvora binary as a child process against a server set up for the test, then
 * checks exit code, output streams and the files left on disk. A Tenant is seeded from a text of
 * counts and supplies the environment the binary runs with, while the fixture's temporary home
 * holds the repository. Snapshot folders named in the program's output go through
 * verifiedManifest, which checks them against their manifest. Backups into one repository have to
 * start in different seconds, so the tests sleep between them.
 */
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <regex>
#include <set>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <nlohmann/json.hpp>

#include "backup/manifest.hpp"
#include "backup/snapshot_checks.hpp"
#include "process.hpp"
#include "tenant.hpp"

namespace shelvora::testing {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::StartsWith;
using Json = nlohmann::json;

// The expectations repeat some of these counts as literals (12 publications, 8 hard copies, 2
// collections), in output texts as well as in numbers, so a change here has to be carried into the
// tests that use the seed.
constexpr std::string_view kSeed =
    "publications=12,authorities=6,collections=2,hard-copies=8,users=2,tasks=0,assets=6,"
    "covers=4,asset-bytes=3000";

// gtest builds a new fixture object for each test, so every test starts with its own home and no
// snapshots. Tenants created within one test share that home.
class BackupE2E : public ::testing::Test {
  protected:
    std::map<std::string, std::string> envFor(const Tenant& t) const { return t.env(home.env()); }
    ProcessResult shelvora(const Tenant& t, const std::vector<std::string>& args) {
        return RunProcess(ShelvoraBinary(), args, envFor(t));
    }
    // A backup with JSON output that must complete without warnings.
    Json backup(const Tenant& t, const std::vector<std::string>& extra = {}) {
        // Extra arguments go after the fixed ones. Tests that expect warnings or a failing exit
        // call shelvora() directly, because this helper reports both as failures.
        std::vector<std::string> args = {"backup", "create", repo(), "-o", "json"};
        args.insert(args.end(), extra.begin(), extra.end());
        auto r = shelvora(t, args);
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(r.err, "");
        return Json::parse(r.out);
    }
    // The path stays the same throughout a test, which is what lets a later backup find and reuse
    // the files of an earlier one.
    std::string repo() const { return (home.path() / "repo").string(); }

    TempHome home;
};

// Loads the manifest and checks the folder against it. An unreadable manifest is recorded as a
// failure and yields an empty one, so the error result is not dereferenced; a caller's lookup with
// at() on it then throws.
backup::Manifest verifiedManifest(const std::string& dir) {
    auto m = backup::LoadManifest(platform::RealFileSystem(), dir);
    EXPECT_TRUE(m) << m.error().text();
    if (!m)
        return {};
    backup::testing::ExpectSnapshotVerifies(dir, *m);
    return *m;
}

// Assets and covers are what gets downloaded or reused; records are not part of those figures, so
// this sum is what they are compared with.
std::int64_t files(const Json& summary) {
    return summary["counts"]["assets"].get<std::int64_t>() +
           summary["counts"]["covers"].get<std::int64_t>();
}

// Three backups of one account: the first downloads every file, the second reuses them all, and
// the third fetches the single file changed in between.
TEST_F(BackupE2E, SnapshotsVerifyCopyForwardAndFetchWhatChangedUpstream) {
    Tenant t(kSeed);
    Json first = backup(t);
    ASSERT_GT(files(first), 0);
    EXPECT_EQ(first["downloaded"], files(first));
    backup::Manifest m1 = verifiedManifest(first["snapshot_dir"]);
    EXPECT_FALSE(m1.Previous.has_value());
    EXPECT_EQ(m1.Host, t.sim->baseUrl());
    EXPECT_EQ(m1.Counts.at("publications"), 12);

    std::this_thread::sleep_for(std::chrono::seconds(1));  // snapshot names are per second
    auto second = shelvora(t, {"backup", "create", repo()});
    EXPECT_EQ(second.exitCode, 0) << second.err;
    EXPECT_EQ(second.err, "");
    // The match results point into second.out, so that string must stay alive and unchanged while
    // m is read. Group 1 is the snapshot folder, group 2 the number of reused files.
    std::smatch m;
    ASSERT_TRUE(std::regex_match(
        second.out, m,
        std::regex(
            R"(Backup complete: (\S+) \(12 publications, \d+ assets?, \d+ covers?: 0 downloaded / (\d+) reused, \d+ authorities, 8 hard copies, 2 collections\)\n)")))
        << second.out;
    EXPECT_EQ(std::stoll(m[2]), files(first));
    backup::Manifest m2 = verifiedManifest(m[1]);
    // The manifest refers to its predecessor by folder name, not by full path.
    EXPECT_EQ(m2.Previous, fs::path(first["snapshot_dir"].get<std::string>()).filename().string());
    EXPECT_EQ(m2.Files, m1.Files);

    // A cover replaced through the CLI under the same name: only that file travels again.
    std::string key;
    for (const auto& [k, entry] : m2.Files) {
        if (k.find("/cover/") != std::string::npos && k.ends_with(".png"))
            key = k;
    }
    ASSERT_FALSE(key.empty()) << "the seed has no PNG cover";
    // Keys look like publications/005/5/cover/cover.jpg. Two steps up from the file is the folder
    // 5, whose name is the publication id.
    std::string id = fs::path(key).parent_path().parent_path().filename().string();
    // Eight signature bytes and 777 of filler make 785, the size the third manifest must record.
    std::string png = "\x89PNG\r\n\x1a\n" + std::string(777, 'c');
    fs::path local = home.path() / fs::path(key).filename();
    // The temporary stream is closed at the end of the statement, so the bytes are on disk before
    // the upload reads them.
    std::ofstream(local, std::ios::binary) << png;
    auto upload = shelvora(t, {"publications", "upload-cover", id, "-f", local.string()});
    ASSERT_EQ(upload.exitCode, 0) << upload.err;

    std::this_thread::sleep_for(std::chrono::seconds(1));
    Json third = backup(t);
    EXPECT_EQ(third["downloaded"], 1);
    // The upload replaced a file instead of adding one, so the total is unchanged and all but one
    // are reused.
    EXPECT_EQ(third["reused"], files(first) - 1);
    backup::Manifest m3 = verifiedManifest(third["snapshot_dir"]);
    EXPECT_EQ(m3.Files.at(key).Size, static_cast<std::int64_t>(png.size()));
    EXPECT_EQ(backup::testing::ReadAll(third["snapshot_dir"].get<std::string>() + "/" + key), png);
}

TEST_F(BackupE2E, ExpiredDownloadURLsAreRefreshedOnce) {
    // URLs live a second; the first download is held longer than that.
    Tenant t(
        "publications=3,authorities=0,collections=0,hard-copies=0,users=0,tasks=0,assets=2,"
        "covers=0",
        std::chrono::seconds(1), {"GET /storage/* latency=2500 times=1"});
    Json summary = backup(t);
    // This figure counts files, not attempts: it stays 2 while the server's request log, read
    // below, shows the repeated downloads as well.
    EXPECT_EQ(summary["downloaded"], 2);
    verifiedManifest(summary["snapshot_dir"]);
    std::size_t downloads = 0;
    Json state = t.call("GET", "/_sim/state");
    for (const Json& r : state["requests"]) {
        if (r["path"].get<std::string>().starts_with("/storage/"))
            ++downloads;
    }
    // Both were fetched, found expired and fetched again with a fresh URL: four in all.
    EXPECT_EQ(downloads, 4u);
}

TEST_F(BackupE2E, AServerErrorStormOnOneFileIsOneWarningAndAFailingExit) {
    Tenant t(
        "publications=4,authorities=0,collections=0,hard-copies=0,users=0,tasks=0,assets=4,"
        "covers=0");
    Json asset = t.get("/publications/2")["assets"][0];
    std::string url = asset["url"];
    // The warning shows the URL without its query, so the expected text is cut at the '?'. The
    // fault below needs just the path, hence the origin is removed there.
    std::string shown = url.substr(0, url.find('?'));
    t.addFault("GET " + shown.substr(t.sim->origin().size()) + " status=503");

    auto r = shelvora(t, {"backup", "create", repo()});
    EXPECT_EQ(r.exitCode, 1);
    ASSERT_THAT(r.out, StartsWith("Backup complete: "));
    // "Backup complete: " is 17 characters long and the folder ends before " (". The assertion
    // above has to come first, since substr throws when the output is shorter than the offset.
    std::string dir = r.out.substr(17, r.out.find(" (") - 17);
    // All of stderr is compared, so a second line about the same file, for instance one per
    // attempt, would fail the test.
    EXPECT_EQ(r.err, "warning: asset " + asset["id"].get<std::string>() + ": download " + shown +
                         ": status 503\nshelvora: backup completed with 1 warning(s) — see "
                         "manifest.json and README.md in " +
                         dir + "\n");
    // One lost file does not spoil the snapshot: it still has a manifest that verifies, and the
    // warning is recorded there too.
    EXPECT_EQ(verifiedManifest(dir).Warnings.size(), 1u);
}

// Whether a second snapshot folder exists and something was written into it (folders are
// named by their start time, so the newest sorts last).
bool startedSecondSnapshot(const std::string& repo) {
    auto snapshots = Snapshots(repo);
    // The size check comes first, so rbegin() is not dereferenced on an empty map. Two folders are
    // needed because the aborted backup before this one has already left the first.
    return snapshots.size() >= 2 && !fs::is_empty(snapshots.rbegin()->first);
}

TEST_F(BackupE2E, UnfinishedSnapshotsHaveNoManifestAndAreNeverCopiedFrom) {
    Tenant t(
        "publications=10,authorities=1,collections=0,hard-copies=0,users=0,tasks=0,assets=3,"
        "covers=0");
    // Two failures among 10 publications are 20%, which is over the 10% threshold and aborts the
    // run.
    t.addFault("GET /api/v3/publications/4 status=500");
    t.addFault("GET /api/v3/publications/7 status=500");
    auto aborted = shelvora(t, {"backup", "create", repo()});
    EXPECT_EQ(aborted.exitCode, 1);
    EXPECT_EQ(aborted.out, "");
    EXPECT_THAT(aborted.err,
                HasSubstr("\nshelvora: backup aborted: 2/10 publication records failed (over the "
                          "10% threshold)\n"));
    t.clearFaults();

    // Killed while a download hangs: whatever it left is unfinished too.
    std::this_thread::sleep_for(std::chrono::seconds(1));
    t.addFault("GET /storage/* latency=5000");
    {
        // Started without waiting for its end, unlike RunProcess, so that the test can watch the
        // repository and interrupt the download.
        ChildProcess killed(ShelvoraBinary(), {"backup", "create", repo()}, envFor(t));
        // Killed once its snapshot folder has contents, however long a slow (sanitized)
        // build takes to get there; every download then still hangs for seconds.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
        while (!startedSecondSnapshot(repo()) && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        // SIGKILL cannot be caught, so the program gets no chance to tidy up or to finish its
        // manifest.
        killed.signal(SIGKILL);
        killed.finish();
    }
    // Without this the final backup would meet the five-second delay as well.
    t.clearFaults();
    auto before = Snapshots(repo());
    // One folder from the aborted run and one from the killed run. If the deadline had passed
    // before the second appeared, the test would stop here instead of passing without having
    // tested the kill.
    ASSERT_EQ(before.size(), 2u);
    for (const auto& [dir, complete] : before)
        EXPECT_FALSE(complete) << dir;

    std::this_thread::sleep_for(std::chrono::seconds(1));
    Json summary = backup(t);
    // Neither older folder is complete, so there is nothing to copy from: every file is downloaded
    // and no predecessor is recorded.
    EXPECT_EQ(summary["reused"], 0);
    EXPECT_EQ(summary["downloaded"], files(summary));
    EXPECT_FALSE(verifiedManifest(summary["snapshot_dir"]).Previous.has_value());
}

TEST_F(BackupE2E, UnsafeFileNamesNeverLeaveTheSnapshot) {
    Tenant t(
        "publications=6,authorities=0,collections=0,hard-copies=0,users=0,tasks=0,assets=0,"
        "covers=0,quirks=1");
    // Not the backup() helper, because the rejected names cause warnings and exit code 1.
    auto r = shelvora(t, {"backup", "create", repo()});
    EXPECT_EQ(r.exitCode, 1);
    for (const char* name : {"\"../x\"", "\"a/b\"", "\"..\""})
        EXPECT_THAT(r.err,
                    HasSubstr(std::string(": rejected unsafe asset filename ") + name + "\n"));
    auto dirs = Snapshots(repo());
    ASSERT_EQ(dirs.size(), 1u);
    const std::string snapshot = dirs.begin()->first;
    // Rejected names are warnings, not a reason to abort, so the snapshot is still complete.
    ASSERT_TRUE(dirs.begin()->second);
    // Nothing was written anywhere in the home but inside the snapshot (and the repository's
    // lock file).
    for (const auto& entry : fs::recursive_directory_iterator(home.path())) {
        if (entry.is_directory() || entry.path().string().find("/.config/") != std::string::npos ||
            entry.path() == fs::path(repo()) / ".lock")
            continue;
        // The added slash keeps a sibling whose name merely begins with the snapshot's name from
        // passing.
        EXPECT_THAT(entry.path().string(), StartsWith(snapshot + "/"));
    }
    EXPECT_TRUE(fs::exists(snapshot + "/publications/005/5/cover/cover.jpg"));
    EXPECT_TRUE(fs::exists(snapshot + "/publications/004/4/cover/cover"));
    // x and b are the last components of "../x" and "a/b". A rejected name must not be shortened
    // to its last part and stored after all.
    for (const char* leaked : {"x", "b", "cover.jpg"})
        EXPECT_FALSE(fs::exists(fs::path(snapshot) / "publications/005/5/assets" / leaked));
    verifiedManifest(snapshot);
}

TEST_F(BackupE2E, DiffReportsExactlyTheEditsMadeThroughTheCLI) {
    Tenant t(kSeed);
    Json summary = backup(t);
    std::string snapshot = summary["snapshot_dir"];
    // Taken from the backup's own summary, because the expected diff needs the number of
    // authorities as it was before the one created below.
    std::int64_t authorities = summary["counts"]["authorities"];

    ASSERT_EQ(shelvora(t, {"publications", "update", "3", "--set", "title=Retitled"}).exitCode, 0);
    std::string onShelf;
    for (const Json& hc : t.get("/hard_copies?per_page=100")) {
        // Hard copy ids are numbers in the API while the diff lists ids as text, hence the
        // conversion. The last copy without a current transaction is the one kept.
        if (hc["current_transaction"].is_null())
            onShelf = std::to_string(hc["id"].get<std::int64_t>());
    }
    ASSERT_EQ(shelvora(t, {"hard-copies", "delete", onShelf, "--yes"}).exitCode, 0);
    auto created = shelvora(t, {"authorities", "create", "--set", "name=New, Person", "--set",
                                "type=person", "-o", "json"});
    ASSERT_EQ(created.exitCode, 0) << created.err;
    std::string authority = Json::parse(created.out)["id"];

    auto json = shelvora(t, {"backup", "diff", snapshot, "-o", "json"});
    ASSERT_EQ(json.exitCode, 0) << json.err;
    EXPECT_EQ(json.err, "");
    // The fixed part follows from the seed and the edits: one of 12 publications updated leaves 11
    // unchanged, one of 8 hard copies deleted leaves 7. Ids and the authority count vary with the
    // seeded data and are filled in below. Array order counts in the comparison, so the resources
    // must come in this order.
    Json expected = Json::parse(R"([
      {"resource": "publications", "created": [], "deleted": [], "updated": ["3"], "unchanged": 11},
      {"resource": "authorities", "created": [], "deleted": [], "updated": [], "unchanged": 0},
      {"resource": "hard_copies", "created": [], "deleted": [], "updated": [], "unchanged": 7},
      {"resource": "collections", "created": [], "deleted": [], "updated": [], "unchanged": 2}])");
    expected[1]["created"].push_back(authority);
    expected[1]["unchanged"] = authorities;
    expected[2]["deleted"].push_back(onShelf);
    EXPECT_EQ(Json::parse(json.out)["resources"], expected);

    // The same diff as text. Lists without entries are left out, and a resource with no changes
    // shrinks to one short line. Differences do not make the exit code fail in either format.
    auto text = shelvora(t, {"backup", "diff", snapshot});
    EXPECT_EQ(text.exitCode, 0);
    EXPECT_THAT(text.out,
                HasSubstr("\npublications: 0 created, 0 deleted, 1 updated, 11 "
                          "unchanged\n  updated: 3\nauthorities: 1 created, 0 deleted, "
                          "0 updated, " +
                          std::to_string(authorities) + " unchanged\n  created: " + authority +
                          "\nhard_copies: 0 created, 1 deleted, 0 updated, 7 "
                          "unchanged\n  deleted: " +
                          onShelf + "\ncollections: no changes (2 unchanged)\n\n"));
}

// A null becomes an empty text instead of being skipped, so length and positions still match
// between two lists. Each item must have the key, since operator[] on a const value does not allow
// for a missing one.
std::vector<std::string> names(const Json& list, const char* key = "name") {
    std::vector<std::string> out;
    for (const Json& item : list)
        out.push_back(item[key].is_null() ? "" : item[key].get<std::string>());
    return out;
}

TEST_F(BackupE2E, RestoreRecreatesEveryRecordInAnEmptyTenantAndRefusesAFullOne) {
    Tenant source(kSeed);
    std::string snapshot = backup(source)["snapshot_dir"];
    Tenant target("empty");

    // The snapshot comes from the source, but the environment is the target's, so that is the
    // account written to. The exit code is checked further down, once the warnings have been
    // counted.
    auto r = shelvora(target, {"backup", "restore", snapshot, "--yes"});
    EXPECT_THAT(r.out, StartsWith("Restore complete: 12 publications, "));
    // Nothing failed; the only warnings are the seeded publishable parts that carry nothing but
    // an id, which a new account cannot take.
    std::regex warning("warning: \\S+ \\S+: ([^\n]*)\n");
    int warnings = 0;
    // The iterator keeps a pointer to the regex and positions in r.err, so both have to outlive
    // the loop; a temporary regex would not do.
    for (std::sregex_iterator it(r.err.begin(), r.err.end(), warning), end; it != end; ++it) {
        ++warnings;
        EXPECT_EQ((*it)[1],
                  "dropping publishable — the stored entry carried only an id from the "
                  "source account");
    }
    // Warnings alone make the exit code 1, even with 0 records failed. How many there are depends
    // on the seeded data, so the expectation follows the count.
    EXPECT_EQ(r.exitCode, warnings == 0 ? 0 : 1);
    if (warnings > 0) {
        EXPECT_THAT(r.err, HasSubstr("shelvora: restore completed with " +
                                     std::to_string(warnings) + " warning(s) — "));
    }
    EXPECT_THAT(r.out, HasSubstr(", 8 hard copies, 2 collections (0 failed)\n"));

    // Old -> new publication ids, as the restore reported them.
    std::map<std::int64_t, std::int64_t> ids;
    std::regex line(R"(restored publication (\d+) -> (\d+))");
    for (std::sregex_iterator it(r.err.begin(), r.err.end(), line), end; it != end; ++it)
        ids[std::stoll((*it)[1])] = std::stoll((*it)[2]);
    // The loop below covers just the publications in this map, so a missing line must stop the
    // test rather than quietly shorten the comparison.
    ASSERT_EQ(ids.size(), 12u) << r.err;

    for (const auto& [oldID, newID] : ids) {
        SCOPED_TRACE("publication " + std::to_string(oldID));
        Json was = source.get("/publications/" + std::to_string(oldID));
        Json is = target.get("/publications/" + std::to_string(newID));
        // Fields are compared one by one because whole records cannot be equal: the new account
        // gives out its own ids.
        for (const char* key : {"title", "subtitle", "abstract", "publishable_type", "published_on",
                                "language", "keywords"})
            EXPECT_EQ(is[key], was[key]) << key;
        EXPECT_EQ(names(is["authors"]), names(was["authors"]));
        EXPECT_EQ(names(is["categories"]), names(was["categories"]));
        // The parent must be the restored copy, not the old number. If the old parent 2 became 7,
        // the new record has to point to 7; at() throws for a parent that was not restored.
        if (was["parent_publication"].is_null())
            EXPECT_TRUE(is["parent_publication"].is_null());
        else
            EXPECT_EQ(is["parent_publication"]["id"],
                      ids.at(was["parent_publication"]["id"].get<std::int64_t>()));
        // Sizes are asserted before the elements are indexed, and the pairwise comparison also
        // requires the original order.
        ASSERT_EQ(is["assets"].size(), was["assets"].size());
        for (std::size_t i = 0; i < was["assets"].size(); ++i) {
            EXPECT_EQ(is["assets"][i]["filename"], was["assets"][i]["filename"]);
            // The same MD5: the very bytes went up again.
            EXPECT_EQ(is["assets"][i]["checksum"], was["assets"][i]["checksum"]);
        }
        EXPECT_EQ(is["cover"].is_null(), was["cover"].is_null());
        if (!was["cover"].is_null()) {
            for (const char* key : {"filename", "size", "content_type"})
                EXPECT_EQ(is["cover"][key], was["cover"][key]) << key;
        }
        ASSERT_EQ(is["hard_copies"].size(), was["hard_copies"].size());
        for (std::size_t i = 0; i < was["hard_copies"].size(); ++i) {
            for (const char* key : {"location", "shelfmark", "reference_book"})
                EXPECT_EQ(is["hard_copies"][i][key], was["hard_copies"][i][key]) << key;
        }
    }
    // The names themselves are not compared, but an authority lost or created twice during the
    // restore changes the count.
    EXPECT_EQ(names(target.get("/authorities?per_page=100")).size(),
              names(source.get("/authorities?per_page=100")).size());

    // Collections by name, their members mapped to the new ids.
    Json oldCollections = source.get("/collections?per_page=100");
    Json newCollections = target.get("/collections?per_page=100");
    ASSERT_EQ(newCollections.size(), oldCollections.size());
    for (const Json& c : oldCollections) {
        Json was = source.get("/collections/" + c["id"].get<std::string>());
        // Collections get new ids as well, so the counterpart is found by name and the assertion
        // below stops the test if there is none.
        std::string twin;
        for (const Json& n : newCollections) {
            if (n["name"] == was["name"])
                twin = n["id"];
        }
        ASSERT_FALSE(twin.empty()) << was["name"];
        // Old member ids are translated through the map before comparing. As sets, the two sides
        // may list their members in a different order.
        std::set<std::int64_t> expected, got;
        for (const Json& member : was["publications"])
            expected.insert(ids.at(member["id"].get<std::int64_t>()));
        Json restored = target.get("/collections/" + twin);
        for (const Json& member : restored["publications"])
            got.insert(member["id"].get<std::int64_t>());
        EXPECT_EQ(got, expected) << was["name"];
    }

    // The target now holds the first restore, so the same command has to refuse. The whole of
    // stderr is compared, which also shows that no record was reported as restored before the
    // refusal.
    auto again = shelvora(target, {"backup", "restore", snapshot, "--yes"});
    EXPECT_EQ(again.exitCode, 1);
    EXPECT_EQ(again.err,
              "shelvora: target account is not empty (publications, authorities, hard_copies, "
              "collections) — v1 restores into empty accounts only; use the per-record recipes "
              "in the backup README for surgical recovery\n");
}

}  // namespace
}  // namespace shelvora::testing
