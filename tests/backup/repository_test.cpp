/*
 * Checks how a backup repository is listed, locked and pruned, using real folders in a TempDir
 * that each test makes for itself. Listing goes by folder names and by each folder's
 * manifest.json, so good, broken and missing manifests are planted by hand. A lock lasts as long
 * as the object LockRepository returns, which is why scopes and named variables matter in the
 * locking tests. Create has to respect the same lock, and a removal is checked under both the
 * snapshot's own name and the .prune- one.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "backup/layout.hpp"
#include "backup/repository.hpp"
#include "backup/sweep.hpp"
#include "fake_snapshot.hpp"
#include "support/stub_transport.hpp"
#include "temp_dir.hpp"

namespace shelvora::backup {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using testing::TempDir;
using testing::WriteFakeSnapshot;
using Mode = platform::FileLock::Mode;

platform::FileSystem& realFS() {
    return platform::RealFileSystem();
}

TEST(Repository, ListsSnapshotFoldersOldestFirstWithTheirState) {
    TempDir repo;
    Manifest m = WriteFakeSnapshot(
        repo / "2025-03-08T10-00-00Z",
        {{"publications/001/1.json", "{}"}, {"publications/001/1/assets/a/x.pdf", "%PDF-1.7 x"}},
        "2025-03-08T11:00:00+01:00", "lib.test");
    // Made after the 8 March snapshot although its name sorts first, so a listing in order of
    // creation would fail below.
    fs::create_directories(repo / "2025-03-07T10-00-00Z/publications");  // interrupted run
    repo.write("2025-03-09T10-00-00Z/manifest.json", "{not json");
    repo.write("2025-03-10T10-00-00Z/manifest.json", R"({"format_version": 3})");
    fs::create_directories(repo / "notes");  // not a snapshot: left out
    repo.write("2025-03-11T10-00-00Z", "a file, not a folder");

    auto listed = ListSnapshots(realFS(), repo.path()).value();
    // Six entries were made and four count: notes is not named like a snapshot, and the entry for
    // 11 March is a file.
    ASSERT_EQ(listed.size(), 4u);
    EXPECT_EQ(listed[0].Name, "2025-03-07T10-00-00Z");
    EXPECT_EQ(listed[0].State, SnapshotState::Incomplete);
    EXPECT_EQ(listed[1].State, SnapshotState::Complete);
    // The publication's JSON is the one record and the PDF the one file, but Bytes adds up both: 2
    // for {} and 10 for the PDF text make 12.
    EXPECT_EQ(listed[1].Records, 1);
    EXPECT_EQ(listed[1].Files, 1);
    EXPECT_EQ(listed[1].Bytes, 12);
    // A manifest that cannot be used does not fail the whole listing; its folder stays in the
    // answer and Problem says why.
    EXPECT_EQ(listed[2].State, SnapshotState::Unreadable);
    EXPECT_THAT(listed[2].Problem, HasSubstr("parse manifest.json: "));
    EXPECT_EQ(listed[3].State, SnapshotState::Unreadable);
    EXPECT_THAT(listed[3].Problem, HasSubstr("unsupported backup format_version 3"));

    EXPECT_EQ(SnapshotInfoJSON(listed[1]), nlohmann::ordered_json::parse(R"({
        "name": "2025-03-08T10-00-00Z", "state": "complete", "host": "lib.test",
        "context": "prod", "cli_version": "test", "started_at": "2025-03-08T11:00:00+01:00",
        "records": 1, "files": 1, "bytes": 12, "problem": null})"));
    auto incomplete = SnapshotInfoJSON(listed[0]);
    EXPECT_EQ(incomplete["state"], "incomplete");
    // Without a manifest these values are unknown, so they read as null and not as 0 or empty
    // text.
    for (const char* key : {"host", "records", "bytes", "started_at", "problem"})
        EXPECT_TRUE(incomplete[key].is_null()) << key;
}

TEST(Repository, ACreateAndAPruneNeverHoldTheRepositoryTogether) {
    TempDir repo;
    {
        // Named so that the shared lock lives until the closing brace; the exclusive request below
        // must meet it still held.
        auto creating = LockRepository(repo.path(), Mode::Shared).value();
        // Backups may run side by side.
        EXPECT_TRUE(LockRepository(repo.path(), Mode::Shared));
        auto pruning = LockRepository(repo.path(), Mode::Exclusive);
        ASSERT_FALSE(pruning);
        EXPECT_TRUE(core::Is(pruning.error(), ErrRepositoryBusy()));
        EXPECT_EQ(pruning.error().text(),
                  "repository " + repo.path() +
                      " is in use by a running backup create or prune; try again when it has "
                      "finished");
    }
    // Succeeds because the scope above has ended and released the shared lock.
    auto pruning = LockRepository(repo.path(), Mode::Exclusive).value();
    auto creating = LockRepository(repo.path(), Mode::Shared);
    ASSERT_FALSE(creating);
    // A shared request is stopped by an exclusive holder alone, so this message names just the
    // prune, where the one above names both.
    EXPECT_THAT(creating.error().text(), HasSubstr(" is in use by a running backup prune;"));
}

TEST(Repository, BackupCreateRefusesWhileAPruneHoldsTheRepository) {
    TempDir repo;
    auto pruning = LockRepository(repo.path(), Mode::Exclusive).value();
    CreateOptions options;
    options.RepoDir = repo.path();
    // One stub serves the API client and the downloads alike, so a request count of zero at the
    // end covers both.
    auto stub = std::make_shared<testsupport::StubTransport>();
    options.Downloads = stub;
    client::Options clientOptions;
    clientOptions.BaseURL = "http://lib.test/api/v3";
    clientOptions.Platform = stub;
    auto api = client::Client::New(std::move(clientOptions)).value();
    auto created = Create(core::Context::Background(), api, options);
    ASSERT_FALSE(created);
    EXPECT_TRUE(core::Is(created.error(), ErrRepositoryBusy()));
    // Refused before anything was asked or written.
    EXPECT_EQ(ListSnapshots(realFS(), repo.path()).value().size(), 0u);
    EXPECT_EQ(stub->requests().size(), 0u);
}

TEST(Repository, RemovesASnapshotAndWhatAnInterruptedPruneLeft) {
    TempDir repo;
    WriteFakeSnapshot(repo / "2025-03-08T10-00-00Z", {{"publications/001/1.json", "{}"}},
                      "2025-03-08T10:00:00Z");
    WriteFakeSnapshot(repo / "2025-03-09T10-00-00Z", {{"publications/001/1.json", "{}"}},
                      "2025-03-09T10:00:00Z");
    repo.write(".prune-2025-03-01T10-00-00Z/publications/001/1.json", "{}");

    EXPECT_EQ(LeftoverPruneFolders(realFS(), repo.path()).value(),
              std::vector<std::string>{".prune-2025-03-01T10-00-00Z"});
    ASSERT_TRUE(RemoveSnapshot(realFS(), repo.path(), "2025-03-08T10-00-00Z"));
    EXPECT_FALSE(fs::exists(repo / "2025-03-08T10-00-00Z"));
    // A folder left under this name would be reported as the remains of an interrupted prune.
    EXPECT_FALSE(fs::exists(repo / ".prune-2025-03-08T10-00-00Z"));
    EXPECT_TRUE(fs::exists(repo / "2025-03-09T10-00-00Z/manifest.json"));
}

}  // namespace
}  // namespace shelvora::backup
