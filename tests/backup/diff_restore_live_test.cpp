/*
 * Runs backup, diff and restore end to end against live tenants filled from a seed. The diff tests
 * take a snapshot, change the account or the snapshot, and compare the two. The restore test backs
 * up one tenant, restores into an empty one and then reads both through the API to compare
 * records, files and links. Since the target assigns new ids, the old-to-new publication map is
 * recovered from the restore's progress lines, and the later comparisons depend on it.
 */
#include <gtest/gtest.h>

#include <regex>

#include "backup/diff.hpp"
#include "backup/layout.hpp"
#include "backup/restore.hpp"
#include "backup/sweep.hpp"
#include "live_fixture.hpp"
#include "upload/uploader.hpp"

namespace shelvora::backup {
namespace {

using namespace testing;

// The tests rely on these numbers: 24 publications means 23 unchanged after one edit, and 24
// entries in the id map after a restore.
constexpr std::string_view kSeed =
    "publications=24,authorities=9,collections=3,hard-copies=14,users=3,tasks=0,assets=7,"
    "covers=5,asset-bytes=2000";

// Uses EXPECT because the ASSERT macros return without a value and so work only in void functions.
// After a failed backup, the error text is recorded before value() is reached.
Summary takeBackup(const LiveTenant& tenant, const std::string& repo) {
    std::ostringstream progress;
    auto summary = Create(background(), tenant.api(),
                          tenant.createOptions(repo, progress, "2025-03-07T14:05:09Z"));
    EXPECT_TRUE(summary) << summary.error().text();
    return summary.value();
}

// Returns a reference into d, so the DiffResult has to be a named object that outlives its use. A
// missing key throws, which fails the test instead of comparing against an empty entry.
const ResourceDiff& resource(const DiffResult& d, std::string_view key) {
    for (const ResourceDiff& r : d.Resources) {
        if (r.Resource == key)
            return r;
    }
    throw std::runtime_error("no resource " + std::string(key));
}

TEST(DiffLive, ReportsNothingForAnUnchangedAccountAndExactlyTheEdits) {
    LiveTenant tenant(kSeed);
    TempDir repo;
    Summary s = takeBackup(tenant, repo.path());

    std::ostringstream progress;
    // The argument 2 is the snapshot's format version; the caller passes it in along with the
    // directory.
    auto same = Diff(background(), tenant.api(), s.SnapshotDir, 2, progress).value();
    ASSERT_EQ(same.Resources.size(), 4u);
    for (const ResourceDiff& r : same.Resources) {
        EXPECT_TRUE(r.Created.empty() && r.Deleted.empty() && r.Updated.empty()) << r.Resource;
        // Empty lists alone would also fit a diff that read nothing, so the unchanged count has to
        // equal what the backup counted.
        EXPECT_EQ(r.Unchanged, s.Counts.at(r.Resource)) << r.Resource;
    }
    EXPECT_TRUE(same.Warnings.empty());

    ASSERT_TRUE(tenant.api().UpdatePublication(background(), "9", R"({"title":"Retitled"})"));
    // One page of 100 holds all 14 seeded hard copies, so no paging is needed.
    Json hardCopies = tenant.call("GET", "/api/v3/hard_copies?per_page=100");
    std::string deleted;
    for (const Json& hc : hardCopies) {
        // Takes the first hard copy whose current_transaction is null and passes over the others.
        if (hc["current_transaction"].is_null()) {
            deleted = std::to_string(hc["id"].get<std::int64_t>());
            break;
        }
    }
    ASSERT_TRUE(tenant.api().DeleteHardCopy(background(), deleted));
    Json created =
        Json::parse(tenant.api()
                        .CreateAuthority(background(), R"({"name":"New, Person","type":"person"})")
                        .value());

    auto changed = Diff(background(), tenant.api(), s.SnapshotDir, 2, progress).value();
    EXPECT_EQ(resource(changed, "publications").Updated, std::vector<std::string>{"9"});
    // 24 seeded publications less the retitled one.
    EXPECT_EQ(resource(changed, "publications").Unchanged, 23);
    EXPECT_EQ(resource(changed, "hard_copies").Deleted, std::vector<std::string>{deleted});
    EXPECT_EQ(resource(changed, "authorities").Created,
              std::vector<std::string>{created["id"].get<std::string>()});
    EXPECT_TRUE(resource(changed, "collections").Updated.empty());
    // The edits are reported in the result only; the progress stream is for warnings, and there
    // are none.
    EXPECT_EQ(progress.str(), "");
}

TEST(DiffLive, UnreadableSnapshotRecordIsAWarningAndOldFormatsAreRefused) {
    LiveTenant tenant(kSeed);
    TempDir repo;
    Summary s = takeBackup(tenant, repo.path());
    const std::string bad = Layout{s.SnapshotDir}.PublicationJSON(5);
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before Diff reads it.
    std::ofstream(bad, std::ios::trunc) << "{not json";

    std::ostringstream progress;
    auto d = Diff(background(), tenant.api(), s.SnapshotDir, 2, progress).value();
    ASSERT_EQ(d.Warnings.size(), 1u);
    EXPECT_EQ(d.Warnings[0].Resource, "publication");
    // The id would have come from the record's own JSON, which cannot be parsed, so the warning
    // shows "?" and names the file by its path inside the snapshot.
    EXPECT_EQ(d.Warnings[0].ID, "?");
    EXPECT_TRUE(d.Warnings[0].Error.starts_with("publications/005/5.json: "))
        << d.Warnings[0].Error;
    EXPECT_EQ(progress.str(), "warning: publication ?: " + d.Warnings[0].Error + "\n");
    // Left out of the comparison, the record looks created.
    EXPECT_EQ(resource(d, "publications").Created, std::vector<std::string>{"5"});

    // The snapshot on disk is the same as before; passing version 1 is enough to have the diff
    // refused.
    auto old = Diff(background(), tenant.api(), s.SnapshotDir, 1, progress);
    ASSERT_FALSE(old);
    EXPECT_EQ(old.error().text(),
              "snapshot format_version 1 predates the record timestamps (updated_at) diff "
              "compares — take a fresh backup with this CLI (it writes format_version 2)");
}

// The restore's own account of old -> new publication ids, from its progress lines.
std::map<std::int64_t, std::int64_t> idMapFrom(const std::string& progress) {
    std::map<std::int64_t, std::int64_t> ids;
    std::regex line(R"(restored publication (\d+) -> (\d+))");
    for (std::sregex_iterator it(progress.begin(), progress.end(), line), end; it != end; ++it)
        ids[std::stoll((*it)[1])] = std::stoll((*it)[2]);
    return ids;
}

// get throws if a value is not a string, so calling this also checks that every item has a string
// under the key.
std::vector<std::string> names(const Json& list, const char* key = "name") {
    std::vector<std::string> out;
    for (const Json& item : list)
        out.push_back(item[key].get<std::string>());
    return out;
}

TEST(RestoreLive, RecreatesEveryRecordFileAndLinkInAnEmptyAccount) {
    LiveTenant source(kSeed);
    TempDir repo;
    Summary s = takeBackup(source, repo.path());
    ASSERT_TRUE(s.Warnings.empty());
    // The seeded account shows that CheckEmpty names each resource that holds records, in this
    // order; otherwise the empty result for the target below would prove little.
    EXPECT_EQ(
        CheckEmpty(background(), source.api()).value(),
        (std::vector<std::string>{"publications", "authorities", "hard_copies", "collections"}));

    LiveTenant target("empty");
    ASSERT_TRUE(CheckEmpty(background(), target.api()).value().empty());
    upload::Uploader uploader(*target.plain());
    std::ostringstream progress;
    RestoreOptions options{s.SnapshotDir, 2, &progress, nullptr, {}};
    Progress last;
    // Each report overwrites the last, so after Restore returns this holds the final totals. last
    // is captured by reference and has to live as long as the callback is in use.
    options.OnProgress = [&last](const Progress& p) { last = p; };
    auto restored = Restore(background(), target.api(), uploader, options);
    ASSERT_TRUE(restored) << restored.error().text();
    EXPECT_TRUE(restored->Failed.empty()) << progress.str();
    // One kind of warning is acceptable: a publishable entry that held nothing but a source id
    // cannot be recreated. Any other text fails here.
    for (const Warning& w : restored->Warnings)
        EXPECT_EQ(w.Error,
                  "dropping publishable — the stored entry carried only an id from the "
                  "source account")
            << w.ID;
    for (const char* key : {"publications", "assets", "covers", "hard_copies", "collections"})
        EXPECT_EQ(restored->Created.at(key), s.Counts.at(key)) << key;
    // Authorities that no publication names are created by the pass; the others were created
    // there too, and the publications link them by name.
    EXPECT_EQ(restored->Created.at("authorities"), s.Counts.at("authorities"));

    // Files and records are counted apart: assets and covers add up to 7 + 5 = 12 files, and the
    // other four resources make up the records.
    EXPECT_EQ(last.Files, s.Counts.at("assets") + s.Counts.at("covers"));
    EXPECT_EQ(last.Records, s.Counts.at("publications") + s.Counts.at("authorities") +
                                s.Counts.at("hard_copies") + s.Counts.at("collections"));

    auto ids = idMapFrom(progress.str());
    // Checked before the loop, because a missing progress line would otherwise just mean one
    // publication fewer to compare.
    ASSERT_EQ(ids.size(), 24u);
    for (const auto& [oldID, newID] : ids) {
        Json was =
            Json::parse(source.api().GetPublication(background(), std::to_string(oldID)).value());
        Json is =
            Json::parse(target.api().GetPublication(background(), std::to_string(newID)).value());
        SCOPED_TRACE("publication " + std::to_string(oldID));
        for (const char* key : {"title", "subtitle", "abstract", "publishable_type", "published_on",
                                "language", "keywords"})
            EXPECT_EQ(is[key], was[key]) << key;
        EXPECT_EQ(names(is["authors"]), names(was["authors"]));
        EXPECT_EQ(names(is["categories"]), names(was["categories"]));
        EXPECT_EQ(is["identifiers"].size(), was["identifiers"].size());
        // A parent must point to the restored copy, so its old id is translated before comparing.
        // at() throws if the parent itself was not restored.
        if (was["parent_publication"].is_null())
            EXPECT_TRUE(is["parent_publication"].is_null());
        else
            EXPECT_EQ(is["parent_publication"]["id"],
                      ids.at(was["parent_publication"]["id"].get<std::int64_t>()));
        // Stops the test on a difference in length, since the loop below indexes both lists by
        // position.
        ASSERT_EQ(is["assets"].size(), was["assets"].size());
        for (std::size_t i = 0; i < was["assets"].size(); ++i) {
            EXPECT_EQ(is["assets"][i]["filename"], was["assets"][i]["filename"]);
            // Equal checksums stand in for comparing the file contents, which are not downloaded
            // here.
            EXPECT_EQ(is["assets"][i]["checksum"], was["assets"][i]["checksum"]);
        }
        if (was["cover"].is_null()) {
            EXPECT_TRUE(is["cover"].is_null());
        } else {
            EXPECT_EQ(is["cover"]["filename"], was["cover"]["filename"]);
            EXPECT_EQ(is["cover"]["size"], was["cover"]["size"]);
            EXPECT_EQ(is["cover"]["content_type"], was["cover"]["content_type"]);
        }
        // The uuid values may differ between the accounts, so only their number is compared;
        // reading them through names also requires each new copy to have one.
        EXPECT_EQ(names(is["hard_copies"], "uuid").size(), was["hard_copies"].size());
        for (std::size_t i = 0; i < was["hard_copies"].size(); ++i) {
            for (const char* key : {"location", "shelfmark", "reference_book"})
                EXPECT_EQ(is["hard_copies"][i][key], was["hard_copies"][i][key]) << key;
        }
    }

    // Collections keep their names and members, mapped to the new ids.
    Json oldCollections = source.call("GET", "/api/v3/collections?per_page=100");
    Json newCollections = target.call("GET", "/api/v3/collections?per_page=100");
    ASSERT_EQ(newCollections.size(), oldCollections.size());
    for (const Json& c : oldCollections) {
        Json was = source.call("GET", "/api/v3/collections/" + c["id"].get<std::string>());
        // Ids differ between the accounts, so the counterpart is found by name. The pointer refers
        // into newCollections, which must not change while it is in use.
        const Json* twin = nullptr;
        for (const Json& n : newCollections) {
            if (n["name"] == was["name"])
                twin = &n;
        }
        ASSERT_NE(twin, nullptr) << was["name"];
        Json is = target.call("GET", "/api/v3/collections/" + (*twin)["id"].get<std::string>());
        // Sets make the comparison independent of member order. Old ids are translated first, and
        // at() throws for a member that was never restored.
        std::set<std::int64_t> expected, got;
        for (const Json& m : was["publications"])
            expected.insert(ids.at(m["id"].get<std::int64_t>()));
        for (const Json& m : is["publications"])
            got.insert(m["id"].get<std::int64_t>());
        EXPECT_EQ(got, expected) << was["name"];
    }
    EXPECT_FALSE(CheckEmpty(background(), target.api()).value().empty());
}

}  // namespace
}  // namespace shelvora::backup
