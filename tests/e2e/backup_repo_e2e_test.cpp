/*
 * Drives the built CLI's backup create, verify, list and prune commands as separate processes and
 * checks exit codes, printed text and what is left on disk. A repository under a temporary home is
 * filled by a real create run against a Tenant, by snapshots written straight to disk, or by both.
 * The tests then look at the same folders themselves, so that the command's claims are held
 * against the files. Steps within a test build on each other: damage, leftovers and the lock file
 * from one command are the starting state of the next.
 */
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <thread>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "backup/fake_snapshot.hpp"
#include "backup/layout.hpp"
#include "backup/manifest.hpp"
#include "backup/verify.hpp"
#include "process.hpp"
#include "tenant.hpp"

namespace shelvora::testing {
namespace {

namespace fs = std::filesystem;
using ::testing::ContainsRegex;
using ::testing::HasSubstr;
using ::testing::StartsWith;
using Json = nlohmann::json;

class BackupRepoE2E : public ::testing::Test {
  protected:
    ProcessResult shelvora(const std::vector<std::string>& args) {
        return RunProcess(ShelvoraBinary(), args, home.env());
    }
    ProcessResult shelvora(const Tenant& t, const std::vector<std::string>& args) {
        return RunProcess(ShelvoraBinary(), args, t.env(home.env()));
    }
    std::string repo() const { return (home.path() / "repo").string(); }

    TempHome home;
};

// Every path below `dir` with its content, to show that a command changed nothing.
std::map<std::string, std::string> treeOf(const std::string& dir) {
    std::map<std::string, std::string> out;
    for (const auto& entry : fs::recursive_directory_iterator(dir)) {
        std::string rel = fs::relative(entry.path(), dir).string();
        if (entry.is_directory()) {
            // The slash keeps a folder distinct from an empty file of the same name, and lets
            // empty folders take part in the comparison.
            out[rel + "/"] = "";
            continue;
        }
        std::ifstream in(entry.path(), std::ios::binary);
        std::ostringstream bytes;
        bytes << in.rdbuf();
        out[rel] = bytes.str();
    }
    return out;
}

// Each line has to be a full JSON value: a blank or broken one makes parse throw and fails the
// test. A final newline adds no extra record.
std::vector<Json> ndjson(const std::string& text) {
    std::vector<Json> out;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);)
        out.push_back(Json::parse(line));
    return out;
}

TEST_F(BackupRepoE2E, VerifyNamesACorruptByteAndListAgreesWithTheManifests) {
    Tenant t(
        "publications=5,authorities=2,collections=1,hard-copies=3,users=0,tasks=0,assets=4,"
        "covers=2,asset-bytes=2000");
    auto created = shelvora(t, {"backup", "create", repo(), "--verify", "-o", "json"});
    ASSERT_EQ(created.exitCode, 0) << created.err;
    Json summary = Json::parse(created.out);
    const std::string snapshot = summary["snapshot_dir"];
    // A missing key would read as null, which differs from an empty array, so the field has to be
    // present as well as empty.
    EXPECT_EQ(summary["verify"]["missing"], Json::array());
    EXPECT_EQ(summary["verify"]["mismatched"], Json::array());
    EXPECT_GT(summary["verify"]["files"].get<int>(), 10);

    auto clean = shelvora({"backup", "verify", snapshot});
    EXPECT_EQ(clean.exitCode, 0) << clean.err;
    EXPECT_THAT(clean.out, StartsWith("Verified " + snapshot + ": "));
    EXPECT_THAT(clean.out, HasSubstr(" bytes: 0 missing, 0 extra, 0 mismatched\n"));

    // A second snapshot, copied forward from the first one while it was still sound.
    std::this_thread::sleep_for(std::chrono::seconds(1));
    // Folder names resolve to whole seconds, as in 2000-01-01T00-00-00Z, so without the pause
    // above both runs could ask for the same name.
    ASSERT_EQ(shelvora(t, {"backup", "create", repo()}).exitCode, 0);

    backup::Manifest m = backup::LoadManifest(platform::RealFileSystem(), snapshot).value();
    std::string asset;
    for (const auto& [key, entry] : m.Files) {
        if (key.find("/assets/") != std::string::npos)
            asset = key;
    }
    ASSERT_FALSE(asset.empty());
    {
        // Opening for both reading and writing keeps the rest of the file; writing alone would
        // truncate it. One byte at offset 100 of a 2000-byte asset changes, so the size stays
        // right and only the hash can tell. The block closes the stream, which puts the byte on
        // disk before verify starts.
        std::fstream f(snapshot + "/" + asset, std::ios::in | std::ios::out | std::ios::binary);
        f.seekp(100);
        f.put('\x7f');
    }
    auto corrupt = shelvora({"backup", "verify", snapshot});
    EXPECT_EQ(corrupt.exitCode, 1);
    EXPECT_THAT(corrupt.out, HasSubstr("mismatch: " + asset + " (sha256 "));
    EXPECT_EQ(corrupt.err,
              "shelvora: verification failed: 0 missing, 0 extra and 1 "
              "mismatched file(s) in " +
                  snapshot + " (listed above)\n");
    auto json = shelvora({"backup", "verify", snapshot, "-o", "json"});
    EXPECT_EQ(json.exitCode, 1);
    EXPECT_EQ(Json::parse(json.out)["mismatched"][0]["path"], asset);

    auto notASnapshot = shelvora({"backup", "verify", repo()});
    EXPECT_EQ(notASnapshot.exitCode, 2);
    EXPECT_THAT(notASnapshot.err, HasSubstr(" is not a complete snapshot (no readable manifest)"));

    // A folder a killed run left: list reads the others from their manifests.
    fs::create_directories(repo() + "/2000-01-01T00-00-00Z/publications");
    auto listed = shelvora({"backup", "list", repo(), "-o", "json"});
    ASSERT_EQ(listed.exitCode, 0) << listed.err;
    std::vector<Json> records = ndjson(listed.out);
    // Two created snapshots and the unfinished folder. The name from 2000 sorts first, which puts
    // the one record without a manifest at index 0 and lets the loop start at 1.
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[0]["name"], "2000-01-01T00-00-00Z");
    EXPECT_EQ(records[0]["state"], "incomplete");
    for (std::size_t i = 1; i < records.size(); ++i) {
        const Json& r = records[i];
        auto manifest = backup::LoadManifest(platform::RealFileSystem(),
                                             repo() + "/" + r["name"].get<std::string>())
                            .value();
        std::int64_t bytes = 0;
        for (const auto& [key, entry] : manifest.Files)
            bytes += entry.Size;
        const auto& c = manifest.Counts;
        // This holds for the damaged snapshot too: the state tells that the manifest is there, not
        // that the files still match it.
        EXPECT_EQ(r["state"], "complete");
        EXPECT_EQ(r["host"], manifest.Host);
        EXPECT_EQ(r["cli_version"], manifest.CLIVersion);
        EXPECT_EQ(r["records"], c.at("publications") + c.at("authorities") + c.at("hard_copies") +
                                    c.at("collections"));
        EXPECT_EQ(r["files"], c.at("assets") + c.at("covers"));
        EXPECT_EQ(r["bytes"], bytes);
    }
    EXPECT_EQ(records[1]["name"], fs::path(snapshot).filename().string());

    auto table = shelvora({"backup", "list", repo()});
    EXPECT_EQ(table.exitCode, 0);
    EXPECT_THAT(table.out, StartsWith("SNAPSHOT "));
    EXPECT_THAT(table.out, HasSubstr("  incomplete (no manifest)\n"));
}

// Snapshots written straight to disk, one a day at noon UTC from 1 March, each holding
// `files` small files.
std::vector<std::string> fakeRepository(const std::string& repo, int days, int files) {
    // Oldest first: names[0] is 1 March and names.back() the last day. The month is fixed, so days
    // must not go above 31.
    std::vector<std::string> names;
    for (int day = 1; day <= days; ++day) {
        std::string start = fmt::format("2025-03-{:02}T12:00:00Z", day);
        std::map<std::string, std::string> content;
        // File 2 goes to publications/002/2.json, and file 1002 would share that folder. The day
        // in the body makes files differ between snapshots.
        for (int i = 0; i < files; ++i)
            content[fmt::format("publications/{:03}/{}.json", i % 1000, i)] =
                fmt::format(R"({{"id":{},"day":{}}})", i, day);
        std::string name = backup::SnapshotDirName(core::ParseRFC3339(start).value());
        backup::testing::WriteFakeSnapshot(repo + "/" + name, content, start);
        names.push_back(name);
    }
    return names;
}

std::set<std::string> entriesOf(const std::string& dir) {
    std::set<std::string> out;
    for (const auto& entry : fs::directory_iterator(dir))
        out.insert(entry.path().filename().string());
    return out;
}

TEST_F(BackupRepoE2E, PruneShowsItsPlanAsksAndRemovesOnlyWhatNoRuleKeeps) {
    auto names = fakeRepository(repo(), 6, 3);
    fs::create_directories(repo() + "/2025-02-01T00-00-00Z/publications");  // long dead run
    fs::create_directories(repo() + "/.prune-2025-01-01T00-00-00Z/publications");
    fs::create_directories(repo() + "/keep-me");  // not a snapshot folder
    const auto before = treeOf(repo());

    auto noRule = shelvora({"backup", "prune", repo()});
    EXPECT_EQ(noRule.exitCode, 2);
    EXPECT_EQ(noRule.err,
              "shelvora: give at least one of --keep-last, --keep-daily, --keep-weekly, "
              "--keep-monthly\n");

    auto dry = shelvora({"backup", "prune", repo(), "--keep-last", "2", "--dry-run"});
    EXPECT_EQ(dry.exitCode, 0) << dry.err;
    // Here ^ matches only the start of the whole output, so this also demands that the oldest
    // folder is listed first.
    EXPECT_THAT(dry.out, ContainsRegex("^remove +2025-02-01T00-00-00Z +incomplete\n"));
    EXPECT_THAT(dry.out, ContainsRegex("\nkeep +" + names[5] + " +newest, last\n"));
    EXPECT_THAT(dry.out, ContainsRegex("\nremove +" + names[0] + " *\n"));
    EXPECT_THAT(
        dry.out,
        ContainsRegex("\nremove +\\.prune-2025-01-01T00-00-00Z +left by an interrupted prune\n"));
    // Eight candidates: six snapshots, the dead run and the .prune- leftover; keep-me is not
    // counted. Keeping the last 2 leaves 4 + 1 + 1 = 6 to remove.
    EXPECT_THAT(dry.out, HasSubstr("Would remove 6 of 8 folder(s) in " + repo() + "\n"));
    auto dryJSON =
        shelvora({"backup", "prune", repo(), "--keep-last", "2", "--dry-run", "-o", "json"});
    EXPECT_EQ(Json::parse(dryJSON.out)["removed"].size(), 6u);
    // The tree was taken before any lock file existed, so a dry run may not create even that.
    EXPECT_EQ(treeOf(repo()), before) << "a dry run changed the repository";

    auto unconfirmed = shelvora({"backup", "prune", repo(), "--keep-last", "2"});
    EXPECT_EQ(unconfirmed.exitCode, 2);
    EXPECT_THAT(unconfirmed.err, HasSubstr("refusing without confirmation: pass --yes"));
    EXPECT_EQ(treeOf(repo()).size(), before.size() + 1) << "only the lock file is new";

    auto pruned = shelvora({"backup", "prune", repo(), "--keep-last", "2", "--yes"});
    EXPECT_EQ(pruned.exitCode, 0) << pruned.err;
    EXPECT_THAT(pruned.out, HasSubstr("Removed 6 folder(s) from " + repo() + ", kept 2\n"));
    EXPECT_EQ(entriesOf(repo()), (std::set<std::string>{".lock", names[4], names[5], "keep-me"}));
}

TEST_F(BackupRepoE2E, PruneRefusesWhileABackupWritesIntoTheRepository) {
    Tenant t(
        "publications=2,authorities=0,collections=0,hard-copies=0,users=0,tasks=0,assets=2,"
        "covers=0");
    fakeRepository(repo(), 3, 1);
    t.addFault("GET /storage/* latency=5000");
    ChildProcess creating(ShelvoraBinary(), {"backup", "create", repo()}, t.env(home.env()));
    // The new snapshot folder appears once the run holds the repository.
    for (int i = 0; i < 200 && entriesOf(repo()).size() < 5; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    // Three written snapshots, the lock file and the new folder make five. The loop sleeps for at
    // most 200 * 25 ms = 5 s until they are there.
    ASSERT_EQ(entriesOf(repo()).size(), 5u) << "the backup never started";

    auto refused = shelvora({"backup", "prune", repo(), "--keep-last", "1", "--yes"});
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_EQ(refused.err, "shelvora: repository " + repo() +
                               " is in use by a running backup create or prune; try again when "
                               "it has finished\n");
    EXPECT_EQ(entriesOf(repo()).size(), 5u);
    // SIGKILL cannot be caught, so create gets no chance to clean up; finish then reaps it, so the
    // process is gone before the next prune starts.
    creating.signal(SIGKILL);
    creating.finish();

    // The killed run's lock went with it; its unfinished folder is the newest, so it stays.
    auto pruned = shelvora({"backup", "prune", repo(), "--keep-last", "1", "--yes"});
    EXPECT_EQ(pruned.exitCode, 0) << pruned.err;
    // The lock file, the unfinished folder and one complete snapshot: the unfinished one does not
    // use up the single place of --keep-last 1.
    EXPECT_EQ(entriesOf(repo()).size(), 3u);
}

TEST_F(BackupRepoE2E, AKilledPruneLeavesEveryFolderCompleteOrClearlyIncomplete) {
    // 30 snapshots of 150 files are 4500 files, meant to give a kill a chance to land in the
    // middle of the deleting.
    auto names = fakeRepository(repo(), 30, 150);
    // The repository is not rebuilt between rounds, so each later prune also starts from what the
    // previous kill left behind.
    for (int delayMs : {40, 120, 300}) {
        SCOPED_TRACE(delayMs);
        {
            ChildProcess pruning(ShelvoraBinary(),
                                 {"backup", "prune", repo(), "--keep-last", "1", "--yes"},
                                 home.env());
            std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
            pruning.signal(SIGKILL);
            pruning.finish();
        }
        // For this to hold whenever the kill lands, a folder has to lose its manifest before its
        // first data file: the other way round, a loadable manifest would list files that are gone
        // and Verify would not come out clean.
        for (const std::string& entry : entriesOf(repo())) {
            const std::string dir = repo() + "/" + entry;
            if (!fs::is_directory(dir))
                continue;
            auto m = backup::LoadManifest(platform::RealFileSystem(), dir);
            if (!m) {
                // Clearly incomplete: no manifest at all.
                EXPECT_FALSE(fs::exists(dir + "/manifest.json")) << entry;
                continue;
            }
            EXPECT_TRUE(backup::IsSnapshotDirName(entry)) << entry;
            auto verified = backup::Verify(core::Context::Background(), dir, *m).value();
            EXPECT_TRUE(verified.Clean()) << entry << ": " << backup::verifyLines(verified).back();
        }
    }
    auto finished = shelvora({"backup", "prune", repo(), "--keep-last", "1", "--yes"});
    EXPECT_EQ(finished.exitCode, 0) << finished.err;
    // One uninterrupted run clears all that the three killed ones left; only the lock file and the
    // snapshot of 30 March remain.
    EXPECT_EQ(entriesOf(repo()), (std::set<std::string>{".lock", names.back()}));
}

}  // namespace
}  // namespace shelvora::testing
