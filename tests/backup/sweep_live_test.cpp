/*
 * Runs Create against a simulated live tenant and checks the snapshot it leaves behind. Each test
 * seeds a LiveTenant, points Create at a TempDir and compares the returned Summary, the manifest
 * read back from disk and the stored files. Warnings also arrive as text in the progress stream,
 * so an empty stream stands for a run without any. A run's timestamp names its folder, and later
 * runs into the same repository build on the earlier snapshot, so their order matters.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <mutex>

#include "backup/layout.hpp"
#include "backup/sweep.hpp"
#include "live_fixture.hpp"
#include "snapshot_checks.hpp"
#include "upload/attach_body.hpp"
#include "upload/presign.hpp"
#include "upload/uploader.hpp"

namespace shelvora::backup {
namespace {

using namespace testing;

// Seven assets and five covers make the 12 files that the first two tests expect to be downloaded;
// records such as publications and collections are counted apart from them.
constexpr std::string_view kSeed =
    "publications=24,authorities=9,collections=3,hard-copies=14,users=3,tasks=0,assets=7,"
    "covers=5,asset-bytes=3000";

std::string md5Of(std::string_view text) {
    platform::Digests d(platform::Digests::With::MD5);
    d.update(text);
    return d.finish().md5;
}

// Reads the manifest back from the snapshot folder, so the assertions check what Create wrote to
// disk and not only what it returned.
Manifest loadManifest(const Summary& s) {
    return LoadManifest(platform::RealFileSystem(), s.SnapshotDir).value();
}

TEST(SweepLive, TakesACompleteSnapshotWhoseDigestsVerify) {
    LiveTenant tenant(kSeed);
    TempDir repo;
    std::ostringstream progress;
    CreateOptions options = tenant.createOptions(repo.path(), progress, "2025-03-07T14:05:09Z");
    std::mutex mu;
    Progress last;
    // The lock lets the callback be called from several threads. Reports may then arrive out of
    // order, so only one with a larger sum of records and files replaces the last: after a report
    // of 31, a late 30 is dropped.
    options.OnProgress = [&](const Progress& p) {
        std::lock_guard lock(mu);
        if (p.Records + p.Files > last.Records + last.Files)
            last = p;
    };
    auto summary = Create(background(), tenant.api(), options);
    ASSERT_TRUE(summary) << summary.error().text();
    // The folder name is the timestamp with its colons turned into hyphens: 14:05:09 becomes
    // 14-05-09.
    EXPECT_EQ(summary->SnapshotDir, repo / "2025-03-07T14-05-09Z");
    EXPECT_EQ(progress.str(), "");
    EXPECT_TRUE(summary->Warnings.empty());

    Json counts = tenant.call("GET", "/_sim/state")["counts"];
    EXPECT_EQ(summary->Counts.at("publications"), 24);
    EXPECT_EQ(summary->Counts.at("assets"), 7);
    EXPECT_EQ(summary->Counts.at("covers"), 5);
    EXPECT_EQ(summary->Counts.at("authorities"), counts["authorities"].get<int>());
    EXPECT_EQ(summary->Counts.at("hard_copies"), 14);
    EXPECT_EQ(summary->Counts.at("collections"), 3);
    EXPECT_EQ(summary->Downloaded, 12);
    EXPECT_EQ(summary->Reused, 0);

    Manifest m = loadManifest(*summary);
    EXPECT_EQ(m.Host, tenant.server().host());
    // The repository was empty, so there is no earlier snapshot to name.
    EXPECT_FALSE(m.Previous);
    ExpectSnapshotVerifies(summary->SnapshotDir, m);
    std::int64_t bytes = 0;
    for (const auto& [key, entry] : m.Files)
        bytes += entry.Size;
    EXPECT_EQ(last.Files, 12);
    // The manifest lists records and downloaded files together, so taking away the 12 downloads
    // leaves the number of records; Bytes covers both kinds.
    EXPECT_EQ(last.Records, static_cast<std::int64_t>(m.Files.size()) - 12);
    EXPECT_EQ(last.Bytes, bytes);
    // Only entries below an assets folder carry an MD5; records and covers must leave it empty.
    // With 7 assets seeded, all 7 have one here.
    int withMD5 = 0;
    for (const auto& [key, entry] : m.Files) {
        if (key.find("/assets/") != std::string::npos)
            withMD5 += entry.MD5.empty() ? 0 : 1;
        else
            EXPECT_TRUE(entry.MD5.empty()) << key;
    }
    EXPECT_EQ(withMD5, 7);

    // A stored publication is the API's body byte for byte (one without files, whose signed
    // URLs would change with the signing period).
    Layout layout{summary->SnapshotDir};
    EXPECT_EQ(ReadAll(layout.PublicationJSON(24)),
              tenant.api().GetPublication(background(), "24").value());
    // Hard copies lose their nested publication and have sorted members; collections carry
    // their member ids.
    auto hardCopies = tenant.call("GET", "/api/v3/hard_copies?per_page=100");
    // A hard copy's path needs its publication's id as well as its own, and the stored record no
    // longer has the former, so both are taken from the API's answer.
    Json first = hardCopies[0];
    std::string stored = ReadAll(layout.HardCopyJSON(first["publication"]["id"].get<std::int64_t>(),
                                                     first["id"].get<std::int64_t>()));
    Json record = Json::parse(stored);
    EXPECT_FALSE(record.contains("publication"));
    EXPECT_EQ(stored, record.dump());
    std::string collection = tenant.call("GET", "/api/v3/collections?per_page=1")[0]["id"];
    EXPECT_TRUE(Json::parse(ReadAll(layout.CollectionJSON(collection))).contains("publications"));
}

TEST(SweepLive, SecondRunCopiesUnchangedFilesForwardAndDownloadsAChangedOne) {
    LiveTenant tenant(kSeed);
    TempDir repo;
    std::ostringstream progress;
    auto first = Create(background(), tenant.api(),
                        tenant.createOptions(repo.path(), progress, "2025-03-07T14:05:09Z"));
    ASSERT_TRUE(first) << first.error().text();
    // The counter runs on across snapshots, so it is noted here and must not move during the
    // second run.
    const std::size_t downloadsBefore = tenant.downloads()->count();

    auto second = Create(background(), tenant.api(),
                         tenant.createOptions(repo.path(), progress, "2025-03-08T14:05:09Z"));
    ASSERT_TRUE(second) << second.error().text();
    EXPECT_EQ(second->Downloaded, 0);
    EXPECT_EQ(second->Reused, 12);
    EXPECT_EQ(tenant.downloads()->count(), downloadsBefore);
    Manifest m = loadManifest(*second);
    EXPECT_EQ(m.Previous, "2025-03-07T14-05-09Z");
    // Keys are relative to the snapshot folder, so the two manifests can be equal although the
    // folders differ.
    EXPECT_EQ(m.Files, loadManifest(*first).Files);
    ExpectSnapshotVerifies(second->SnapshotDir, m);

    // Replace publication 1's cover upstream with other bytes under the same name.
    Json pub = Json::parse(tenant.api().GetPublication(background(), "1").value());
    std::string name = pub["cover"]["filename"], type = pub["cover"]["content_type"];
    TempDir files;
    // Keeping the name and adding seven bytes means the change shows in the content, not in the
    // file name.
    std::string bytes = ReadAll(Layout{second->SnapshotDir}.CoverFile(1, name)) + "changed";
    files.write(name, bytes);
    upload::BodyGetter get = [&](const core::Context& c, std::string_view path,
                                 const http::Query& q) {
        return client::ReadSuccessBody(tenant.api().Get(c, path, q));
    };
    // The order is fixed: the policy comes first, the upload needs it, and the update then
    // attaches the uploaded object by the policy's key without its cache prefix.
    auto policy = upload::PresignPublicationCover(background(), get, name, type).value();
    upload::Uploader uploader(*tenant.plain());
    ASSERT_TRUE(
        uploader.Upload(background(), policy, upload::OpenFile(files / name), bytes.size(), name));
    ASSERT_TRUE(tenant.api().UpdatePublication(
        background(), "1",
        upload::BuildCoverAttachBody(upload::StripCachePrefix(policy.Fields.at("key")),
                                     bytes.size(), name, type)));

    auto third = Create(background(), tenant.api(),
                        tenant.createOptions(repo.path(), progress, "2025-03-09T14:05:09Z"));
    ASSERT_TRUE(third) << third.error().text();
    EXPECT_EQ(third->Downloaded, 1);
    EXPECT_EQ(third->Reused, 11);
    EXPECT_EQ(ReadAll(Layout{third->SnapshotDir}.CoverFile(1, name)), bytes);
    EXPECT_EQ(progress.str(), "");
}

TEST(SweepLive, ExpiredDownloadURLIsRefreshedOnce) {
    // URLs live one second; the first download waits longer than that before it is answered.
    LiveTenant tenant(
        "publications=3,authorities=0,collections=0,hard-copies=0,users=0,tasks=0,"
        "assets=2,covers=0",
        {"GET /storage/* latency=2500 times=1"}, std::chrono::seconds(1));
    TempDir repo;
    std::ostringstream progress;
    auto summary = Create(background(), tenant.api(),
                          tenant.createOptions(repo.path(), progress, "2025-03-07T14:05:09Z"));
    ASSERT_TRUE(summary) << summary.error().text();
    EXPECT_EQ(progress.str(), "");
    // This counts stored files, while the counter below counts requests: two files, two requests
    // each.
    EXPECT_EQ(summary->Downloaded, 2);
    // Both assets belong to one publication and are fetched one after the other: the delayed
    // first one outlives its URL, and by then so has the second's. Each is refreshed once.
    EXPECT_EQ(tenant.downloads()->count(), 4u);
    ExpectSnapshotVerifies(summary->SnapshotDir, loadManifest(*summary));
}

TEST(SweepLive, OddFilesBecomeWarningsAndNothingLeavesTheSnapshot) {
    LiveTenant tenant(
        "publications=6,authorities=2,collections=0,hard-copies=0,users=0,tasks=0,"
        "assets=0,covers=0,quirks=1");
    TempDir repo;
    std::ostringstream progress;
    auto summary = Create(background(), tenant.api(),
                          tenant.createOptions(repo.path(), progress, "2025-03-07T14:05:09Z"));
    ASSERT_TRUE(summary) << summary.error().text();

    // Warnings name assets by ids that the server hands out, so the ids are looked up by file
    // name.
    std::map<std::string, std::string> byFile;
    Json six = Json::parse(tenant.api().GetPublication(background(), "6").value());
    Json five = Json::parse(tenant.api().GetPublication(background(), "5").value());
    for (const Json& a : six["assets"])
        byFile[a["filename"]] = a["id"];
    for (const Json& a : five["assets"])
        byFile[a["filename"]] = a["id"];
    std::string warnings = progress.str();
    for (const std::string& line :
         {"warning: asset " + byFile["sha.pdf"] + ": unrecognized checksum format \"sha256:" +
              std::string(64, 'a') + "\"; storing the file without an md5\n",
          "warning: asset " + byFile["no-url.pdf"] + ": no url\n",
          "warning: asset " + byFile["../x"] + ": rejected unsafe asset filename \"../x\"\n",
          "warning: asset " + byFile["a/b"] + ": rejected unsafe asset filename \"a/b\"\n",
          "warning: asset " + byFile[".."] + ": rejected unsafe asset filename \"..\"\n",
          std::string("warning: cover 5: rejected unsafe cover filename \"../cover.jpg\"; storing "
                      "it under a generic name\n"),
          std::string("warning: cover 4: rejected unsafe cover filename \"..\"; storing it under "
                      "a generic name\n")})
        EXPECT_NE(warnings.find(line), std::string::npos) << line << "\nin:\n" << warnings;
    Layout layout{summary->SnapshotDir};
    const std::string mismatchFile = layout.AssetFile(6, byFile["mismatch.pdf"], "mismatch.pdf");
    platform::Digests onDisk;
    onDisk.update(ReadAll(mismatchFile));
    EXPECT_THAT(warnings, ::testing::HasSubstr(
                              "warning: asset " + byFile["mismatch.pdf"] +
                              ": checksum mismatch: API reports md5 " + md5Of("other bytes") +
                              ", the downloaded bytes hash to " + onDisk.finish().md5 + "\n"))
        << warnings;
    // Seven lines above plus the checksum mismatch make eight, so no further warning slipped in.
    EXPECT_EQ(summary->Warnings.size(), 8u) << warnings;

    Manifest m = loadManifest(*summary);
    ExpectSnapshotVerifies(summary->SnapshotDir, m);
    // Generic cover names: ../cover.jpg is stored as cover.jpg and .. as plain cover.
    EXPECT_TRUE(m.Files.contains(layout.relPath(layout.CoverFile(5, "cover.jpg"))));
    EXPECT_TRUE(m.Files.contains(layout.relPath(layout.CoverFile(4, "cover"))));
    EXPECT_TRUE(m.Files.contains(layout.relPath(layout.CoverFile(6, "sizeless.png"))));
    // The mismatched file stays in the snapshot with an empty MD5, as the one the API reported
    // does not describe its bytes.
    EXPECT_EQ(m.Files.at(layout.relPath(mismatchFile)).MD5, "");
    // Only sha.pdf and mismatch.pdf were stored; the asset without a URL and the three with
    // rejected names do not count.
    EXPECT_EQ(summary->Counts.at("assets"), 2);
    EXPECT_EQ(summary->Counts.at("covers"), 3);
    // The repository holds the snapshot folder and its lock file, nothing else.
    std::vector<std::string> entries;
    // directory_iterator gives no fixed order, so the names are sorted; the dot of .lock sorts
    // before the digits.
    for (const auto& entry : std::filesystem::directory_iterator(repo.path()))
        entries.push_back(entry.path().filename().string());
    std::ranges::sort(entries);
    EXPECT_EQ(entries,
              (std::vector<std::string>{
                  ".lock", std::filesystem::path(summary->SnapshotDir).filename().string()}));
}

}  // namespace
}  // namespace shelvora::backup
