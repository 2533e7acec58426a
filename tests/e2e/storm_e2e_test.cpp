#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <random>
#include <regex>
#include <set>
#include <thread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "backup/manifest.hpp"
#include "backup/snapshot_checks.hpp"
#include "platform/digest.hpp"
#include "process.hpp"
#include "tenant.hpp"

// The CLI against a tenant that misbehaves at random: every run must either finish with exactly
// the right data, or fail with a message and a non-zero exit. The run counts are small here;
// scripts/storm sets SHELVORA_STORM_RUNS and SHELVORA_STORM_KILLS for long storms.
namespace shelvora::testing {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

int fromEnv(const char* name, int fallback) {
    const char* v = std::getenv(name);
    return v && *v ? std::atoi(v) : fallback;
}
int runs() {
    return fromEnv("SHELVORA_STORM_RUNS", 4);
}

// The kinds of fault a storm injects. A storm proves it stormed by each kind having fired, as
// counted by tenantsim itself.
constexpr std::string_view k503 = "503";
constexpr std::string_view k503RetryAfter = "503 with Retry-After";
constexpr std::string_view k429 = "429";
constexpr std::string_view k429RetryAfter = "429 with Retry-After";
constexpr std::string_view kReset = "reset";
constexpr std::string_view kTruncated = "truncated body";
constexpr std::string_view kLatency = "latency";
constexpr std::string_view kFaultKinds[] = {k503,   k503RetryAfter, k429,    k429RetryAfter,
                                            kReset, kTruncated,     kLatency};

struct StormRule {
    std::string_view kind;
    std::string spec;
};

// About one request in ten fails: 503 and 429 with and without Retry-After, resets and bodies
// cut short, for the API and the object store alike; some requests are slow on top.
std::vector<StormRule> stormFaults(int seed) {
    std::vector<StormRule> rules = {
        {k503, "* /api/* status=503 probability=0.03"},
        {k503RetryAfter, "* /api/* status=503 retry-after=1 probability=0.01"},
        {k429RetryAfter, "* /api/* status=429 retry-after=1 probability=0.02"},
        {k429, "* /api/* status=429 probability=0.01"},
        {kReset, "* /api/* reset probability=0.01"},
        {kTruncated, "GET /api/* truncate=64 length=65536 probability=0.02"},
        {k503, "* /storage/* status=503 probability=0.03"},
        {kReset, "* /storage/* reset probability=0.02"},
        {kTruncated, "GET /storage/* truncate=100 length=10000000 probability=0.02"},
        {kLatency, "* * latency=40 probability=0.1"},
    };
    for (auto& rule : rules)
        rule.spec += " seed=" + std::to_string(seed++ * 7919);
    return rules;
}

// Some kinds fire at 1 % of requests, so a short storm goes on past its runs until each has
// fired; this many runs without one means the scenario no longer meets that fault.
constexpr int kMaxStormRuns = 150;

struct Tally {
    int complete = 0;
    int cleanFailure = 0;
    int falseSuccess = 0;
    int unclearFailure = 0;
    std::map<std::string_view, std::uint64_t> fired;  // by kind

    int total() const { return complete + cleanFailure + falseSuccess + unclearFailure; }
    bool allFired() const {
        return std::ranges::all_of(kFaultKinds, [&](auto kind) { return fired.contains(kind); });
    }
    bool wantsAnotherRun() const {
        return total() < runs() || (total() < kMaxStormRuns && !allFired());
    }

    void print(const std::string& what) const {
        std::cout << "storm " << what << ": " << total() << " runs, " << complete << " complete, "
                  << cleanFailure << " clean failure, " << falseSuccess << " false success, "
                  << unclearFailure << " failure without a message; faults injected:";
        for (auto kind : kFaultKinds)
            std::cout << " " << kind << " " << (fired.contains(kind) ? fired.at(kind) : 0) << ",";
        std::cout << "\n";
    }
};

// A failed run is clean when it exits non-zero and says why.
void countFailure(Tally& tally, const ProcessResult& r) {
    if (r.err.find("shelvora: ") != std::string::npos) {
        ++tally.cleanFailure;
    } else {
        ++tally.unclearFailure;
        ADD_FAILURE() << "failure without a message (exit " << r.exitCode << "): " << r.err;
    }
}

void expectSound(const Tally& tally, const std::string& what) {
    tally.print(what);
    EXPECT_EQ(tally.falseSuccess, 0) << what;
    EXPECT_EQ(tally.unclearFailure, 0) << what;
    for (auto kind : kFaultKinds)
        EXPECT_TRUE(tally.fired.contains(kind)) << what << ": no " << kind << " was injected";
}

// Signed URLs carry their expiry time, so two correct listings differ in the queries.
std::string withoutURLQueries(const std::string& text) {
    static const std::regex query(R"((https?://[^"?]*)\?[^"]*)");
    return std::regex_replace(text, query, "$1");
}

std::string sha256(const std::string& bytes) {
    platform::Digests d;
    d.update(bytes);
    return d.finish().sha256;
}

class StormE2E : public ::testing::Test {
  protected:
    ProcessResult shelvora(const Tenant& t, const std::vector<std::string>& args) {
        return RunProcess(ShelvoraBinary(), args, t.env(home.env()));
    }
    void storm(Tenant& t, int run) {
        t.clearFaults();
        ruleKinds.clear();
        for (const auto& rule : stormFaults(run * 31 + 1))
            ruleKinds[t.addFault(rule.spec)] = rule.kind;
    }
    // Counts what the storm's rules fired into the tally, then calms the tenant.
    void endStorm(Tenant& t, Tally& tally) {
        const Json listed = t.call("GET", "/_sim/faults");
        for (const Json& rule : listed["rules"]) {
            if (auto hits = rule["hits"].get<std::uint64_t>(); hits > 0)
                tally.fired[ruleKinds.at(rule["id"].get<int>())] += hits;
        }
        t.clearFaults();
    }
    std::string repo(const std::string& name) const { return (home.path() / name).string(); }

    TempHome home;
    std::map<int, std::string_view> ruleKinds;  // by the rule's id in tenantsim
};

TEST_F(StormE2E, ListingEverythingIsCompleteOrAnError) {
    Tenant t(
        "publications=450,authorities=5,collections=0,hard-copies=0,users=1,tasks=0,"
        "assets=0,covers=0");
    auto reference = shelvora(t, {"publications", "list", "--all", "-o", "json"});
    ASSERT_EQ(reference.exitCode, 0) << reference.err;
    const std::string expected = withoutURLQueries(reference.out);

    Tally tally;
    for (int run = 0; tally.wantsAnotherRun(); ++run) {
        storm(t, run);
        auto r = shelvora(t, {"publications", "list", "--all", "-o", "json"});
        endStorm(t, tally);
        if (r.exitCode != 0) {
            countFailure(tally, r);
        } else if (withoutURLQueries(r.out) == expected) {
            ++tally.complete;
        } else {
            ++tally.falseSuccess;
        }
    }
    expectSound(tally, "list --all");
}

TEST_F(StormE2E, UploadsStoreTheExactBytesOrFail) {
    Tenant t("publications=3,users=1,assets=0,covers=0");
    std::mt19937 gen(11);
    std::set<std::string> uploaded;  // digests of every file sent, successful or not
    Tally tally;
    for (int run = 0; tally.wantsAnotherRun(); ++run) {
        std::string pdf = "%PDF-1.7\n";
        for (int i = 0; i < 200 * 1024 + run; ++i)
            pdf.push_back(static_cast<char>(gen()));
        pdf.append("\n%%EOF\n");
        fs::path file = home.path() / ("upload-" + std::to_string(run) + ".pdf");
        std::ofstream(file, std::ios::binary) << pdf;
        uploaded.insert(sha256(pdf));

        storm(t, run);
        auto r = shelvora(
            t, {"assets", "upload", "-f", file.string(), "--publication", "2", "-o", "json"});
        endStorm(t, tally);
        if (r.exitCode != 0) {
            countFailure(tally, r);
            continue;
        }
        Json asset = Json::parse(r.out);
        const Json assets = t.get("/publications/2")["assets"];
        const bool attached =
            std::ranges::any_of(assets, [&](const Json& a) { return a["id"] == asset["id"]; });
        const std::string url = asset["url"];
        httplib::Client client("127.0.0.1", t.sim->port());
        auto stored = client.Get(url.substr(t.sim->origin().size()));
        if (attached && stored && stored->status == 200 && stored->body == pdf) {
            ++tally.complete;
        } else {
            ++tally.falseSuccess;
            ADD_FAILURE() << "attached " << attached << ", fetched " << url << ": "
                          << (stored ? std::to_string(stored->status) : "no answer") << "\n"
                          << r.out;
        }
    }
    // Whatever got attached, by a run that succeeded or one that failed after the attach, is
    // one of the files sent, whole.
    httplib::Client client("127.0.0.1", t.sim->port());
    const Json assets = t.get("/publications/2")["assets"];
    for (const Json& a : assets) {
        const std::string url = a["url"];
        auto stored = client.Get(url.substr(t.sim->origin().size()));
        ASSERT_TRUE(stored && stored->status == 200) << url;
        EXPECT_TRUE(uploaded.contains(sha256(stored->body))) << "a broken asset: " << a["id"];
    }
    expectSound(tally, "uploads");
}

constexpr std::string_view kBackupSeed =
    "publications=30,authorities=4,collections=2,hard-copies=6,users=1,tasks=0,assets=8,"
    "covers=5,asset-bytes=20000";

// Nothing under a final name in a snapshot is cut short: records parse, and every other file
// is the whole of a file the complete backup holds.
void expectNoPartialFiles(const std::string& snapshot, const std::set<std::string>& wholeFiles) {
    for (const auto& item : fs::recursive_directory_iterator(snapshot)) {
        const std::string name = item.path().filename().string();
        if (!item.is_regular_file() || name.starts_with("."))
            continue;
        const std::string bytes = backup::testing::ReadAll(item.path().string());
        if (name == "README.md")
            continue;
        if (name.ends_with(".json")) {
            EXPECT_TRUE(Json::accept(bytes)) << "cut short: " << item.path();
        } else {
            EXPECT_TRUE(wholeFiles.contains(sha256(bytes))) << "cut short: " << item.path();
        }
    }
}

// A clean backup of the tenant: its summary and the digests of the asset and cover files it
// holds. Record files are left out: their download links carry an expiry time.
struct ReferenceBackup {
    Json summary;
    std::set<std::string> files;
};

std::set<std::string> fileDigests(const backup::Manifest& m) {
    std::set<std::string> out;
    for (const auto& [key, entry] : m.Files) {
        if (!key.ends_with(".json"))
            out.insert(entry.SHA256);
    }
    return out;
}

ReferenceBackup referenceBackup(const Tenant& t, const TempHome& home, const std::string& repo) {
    auto r =
        RunProcess(ShelvoraBinary(), {"backup", "create", repo, "-o", "json"}, t.env(home.env()));
    EXPECT_EQ(r.exitCode, 0) << r.err;
    ReferenceBackup ref{Json::parse(r.out), {}};
    auto m = backup::LoadManifest(platform::RealFileSystem(), ref.summary["snapshot_dir"]);
    EXPECT_TRUE(m);
    ref.files = fileDigests(*m);
    return ref;
}

TEST_F(StormE2E, BackupsAreCompleteAndVerifiedOrUnfinishedWithoutAManifest) {
    Tenant t(kBackupSeed);
    const ReferenceBackup ref = referenceBackup(t, home, repo("reference"));

    Tally tally;
    for (int run = 0; tally.wantsAnotherRun(); ++run) {
        storm(t, run);
        const std::string dir = repo("storm-" + std::to_string(run));
        auto r = shelvora(t, {"backup", "create", dir, "-o", "json"});
        endStorm(t, tally);
        for (const auto& [snapshot, complete] : Snapshots(dir)) {
            expectNoPartialFiles(snapshot, ref.files);
            if (complete) {
                auto m = backup::LoadManifest(platform::RealFileSystem(), snapshot);
                ASSERT_TRUE(m) << m.error().text();
                for (const auto& problem : backup::testing::SnapshotProblems(snapshot, *m))
                    ADD_FAILURE() << snapshot << ": " << problem;
            }
        }
        if (r.exitCode != 0) {
            countFailure(tally, r);
            continue;
        }
        Json summary = Json::parse(r.out);
        auto m = backup::LoadManifest(platform::RealFileSystem(), summary["snapshot_dir"]);
        bool right = m && m->Warnings.empty() && summary["counts"] == ref.summary["counts"] &&
                     backup::testing::SnapshotProblems(summary["snapshot_dir"], *m).empty();
        right = right && fileDigests(*m) == ref.files;
        right ? ++tally.complete : ++tally.falseSuccess;
    }
    expectSound(tally, "backup create");
}

// The publications of a tenant as the restore must recreate them: title and asset checksums.
std::multiset<std::string> publicationsOf(Tenant& t) {
    std::multiset<std::string> out;
    const Json page = t.get("/publications/all?per_page=100");
    for (const Json& p : page["records"]) {
        Json full = t.get("/publications/" + std::to_string(p["id"].get<std::int64_t>()));
        std::string line = full["title"].dump();
        for (const Json& a : full["assets"])
            line.append(" ").append(a["checksum"].dump());
        out.insert(line);
    }
    return out;
}

TEST_F(StormE2E, RestoresCompleteWithTheRecordsOrFail) {
    Tenant source(kBackupSeed);
    const std::string snapshot =
        referenceBackup(source, home, repo("reference")).summary["snapshot_dir"];
    const auto expected = publicationsOf(source);
    ASSERT_EQ(expected.size(), 30u);

    Tally tally;
    for (int run = 0; tally.wantsAnotherRun(); ++run) {
        Tenant target("empty");
        storm(target, run);
        auto r = shelvora(target, {"backup", "restore", snapshot, "--yes"});
        endStorm(target, tally);
        const bool claimsAll = r.out.starts_with("Restore complete: ") &&
                               r.out.find("(0 failed)") != std::string::npos;
        if (r.exitCode != 0 && !claimsAll) {
            countFailure(tally, r);
        } else if (claimsAll && publicationsOf(target) == expected) {
            ++tally.complete;
        } else {
            ++tally.falseSuccess;
            ADD_FAILURE() << r.out << r.err;
        }
    }
    expectSound(tally, "backup restore");
}

// kill -9 at points spread over a backup: a snapshot with a manifest is always whole, and the
// next complete run copies only from a complete snapshot.
TEST_F(StormE2E, KilledBackupsNeverLeaveAManifestOrBecomeACopySource) {
    Tenant t(kBackupSeed);
    t.addFault("GET /storage/* latency=60");
    const std::string dir = repo("killed");
    const ReferenceBackup ref = referenceBackup(t, home, dir);
    // The kills are spread over a run that copies forward, as every later one does.
    std::this_thread::sleep_for(std::chrono::milliseconds(1050));
    auto started = std::chrono::steady_clock::now();
    referenceBackup(t, home, dir);
    const auto duration = std::chrono::steady_clock::now() - started;
    const int kills = fromEnv("SHELVORA_STORM_KILLS", 4);

    int leftUnfinished = 0;
    int killedMidRun = 0;  // a run that had already ended was not killed at all
    // A run can be quicker than the measured one on a busy machine: a kill that finds it ended
    // is tried again sooner, a few times, so the kills still land inside runs.
    double sooner = 1.0;
    for (int k = 0, attempts = 0; k < kills && attempts < 3 * kills; ++attempts) {
        // Snapshot folders are named by the second.
        std::this_thread::sleep_for(std::chrono::milliseconds(1050));
        {
            ChildProcess killed(ShelvoraBinary(), {"backup", "create", dir}, t.env(home.env()));
            std::this_thread::sleep_for(duration * sooner * (k + 0.5) / kills);
            killed.signal(SIGKILL);
            if (killed.finish().exitCode == 128 + SIGKILL) {
                ++killedMidRun;
                ++k;
            } else {
                sooner /= 2;
            }
        }
        for (const auto& [snapshot, complete] : Snapshots(dir)) {
            expectNoPartialFiles(snapshot, ref.files);
            if (!complete)
                continue;
            auto m = backup::LoadManifest(platform::RealFileSystem(), snapshot);
            ASSERT_TRUE(m) << snapshot << ": " << m.error().text();
            for (const auto& problem : backup::testing::SnapshotProblems(snapshot, *m))
                ADD_FAILURE() << snapshot << ": " << problem;
        }
    }
    auto snapshots = Snapshots(dir);
    for (const auto& [snapshot, complete] : snapshots)
        leftUnfinished += complete ? 0 : 1;
    std::cout << "storm kill -9: " << killedMidRun << " of " << kills << " kills mid-run, "
              << leftUnfinished << " unfinished snapshots left\n";
    EXPECT_EQ(killedMidRun, kills) << "kills kept coming after the backup had ended";

    std::this_thread::sleep_for(std::chrono::milliseconds(1050));
    auto r = shelvora(t, {"backup", "create", dir, "-o", "json"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    Json summary = Json::parse(r.out);
    auto m = backup::LoadManifest(platform::RealFileSystem(), summary["snapshot_dir"]);
    ASSERT_TRUE(m);
    ASSERT_TRUE(m->Previous.has_value());
    EXPECT_TRUE(snapshots.at((fs::path(dir) / *m->Previous).string()))
        << "copied from the unfinished " << *m->Previous;
    EXPECT_TRUE(backup::testing::SnapshotProblems(summary["snapshot_dir"], *m).empty());
}

}  // namespace
}  // namespace shelvora::testing
