/*
 * Exercises backup create, diff and restore from the command line down to their exact output. The
 * first fixture starts a simulated tenant, points the command harness at it through environment
 * variables and takes snapshots into a scratch repository, which diff and restore then read back,
 * at times against a second tenant. The second fixture writes only a manifest and uses a stub
 * transport, so that its tests can show a command stopped before sending a request.
 */
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "harness.hpp"
#include "support/stub_transport.hpp"
#include "tenantsim/server.hpp"

namespace shelvora::testing {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::StartsWith;
using Json = nlohmann::ordered_json;

// The command tree in-process against a tenant of its own, with a scratch repository.
class BackupCmdTest : public ::testing::Test {
  protected:
    // Returns void because ASSERT_TRUE can only leave a void function. It may be called again
    // within a test: the new server takes the place of the old one in sim, and both variables are
    // set afresh, so later commands reach the new tenant.
    void start(std::string_view seed) {
        tenantsim::ServerOptions options;
        options.seed = tenantsim::ParseSeedSpec(seed).value();
        auto started = tenantsim::Server::Start(std::move(options));
        ASSERT_TRUE(started) << started.error().text();
        sim = std::move(*started);
        harness.env().set("SHELVORA_HOST", sim->baseUrl());
        harness.env().set("SHELVORA_TOKEN", sim->token());
    }

    // The folder is not created here: the first backup create has to make it.
    std::string repo() const { return (harness.configDir().parent_path() / "repo").string(); }

    // The only snapshot folder in the repository.
    std::string snapshot() const {
        std::vector<std::string> dirs;
        // directory_iterator throws when the folder does not exist, so a backup must have run
        // first. Plain files in the repository are skipped.
        for (const auto& entry : fs::directory_iterator(repo())) {
            if (entry.is_directory())
                dirs.push_back(entry.path().string());
        }
        // EXPECT rather than ASSERT, since this function returns a value; with no folder at all,
        // the empty string keeps dirs[0] from being read.
        EXPECT_EQ(dirs.size(), 1u);
        return dirs.empty() ? "" : dirs[0];
    }

    CommandHarness harness;
    std::unique_ptr<tenantsim::Server> sim;
};

constexpr std::string_view kNothingElse =
    "authorities=0,collections=0,hard-copies=0,users=0,tasks=0";

TEST_F(BackupCmdTest, CreateSummaryCountsInSingularAndPlural) {
    struct Case {
        std::string seed;
        std::string counts;
    };
    // The one asset and the one cover are a file each, hence 2 downloaded; zero takes the plural.
    const Case cases[] = {
        {"publications=1,assets=1,covers=1",
         "1 publication, 1 asset, 1 cover: 2 downloaded / 0 reused, 0 authorities, 0 hard "
         "copies, 0 collections"},
        {"publications=0,assets=0,covers=0",
         "0 publications, 0 assets, 0 covers: 0 downloaded / 0 reused, 0 authorities, 0 hard "
         "copies, 0 collections"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.seed);
        start(c.seed + "," + std::string(kNothingElse));
        // Clears the previous case's snapshot, since snapshot() expects exactly one folder. In the
        // first round there is nothing to remove, which remove_all accepts.
        fs::remove_all(repo());
        auto r = harness.run({"backup", "create", repo()});
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(r.out, "Backup complete: " + snapshot() + " (" + c.counts + ")\n");
        EXPECT_EQ(r.err, "");
    }
}

TEST_F(BackupCmdTest, CreateWithJSONOutputPrintsTheSummaryRecordOnly) {
    start("publications=2,assets=1,covers=0,authorities=1,collections=0,hard-copies=0");
    auto r = harness.run({"backup", "create", repo(), "-o", "json"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.err, "");
    Json summary = Json::parse(r.out);
    // Json is ordered_json here, so items() yields the keys as printed and the comparison below
    // covers their order as well. The plain nlohmann::json would sort them and put cloned_bytes
    // first.
    std::vector<std::string> keys;
    for (const auto& [key, value] : summary.items())
        keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"snapshot_dir", "counts", "reused", "downloaded",
                                              "cloned_bytes", "warnings"}));
    EXPECT_EQ(summary["snapshot_dir"], snapshot());
    EXPECT_EQ(summary["counts"]["publications"], 2);
    EXPECT_EQ(summary["counts"]["authorities"], 1);
    EXPECT_EQ(summary["downloaded"], 1);
    EXPECT_EQ(summary["warnings"], Json::array());
}

TEST_F(BackupCmdTest, CreateWithWarningsPrintsTheSummaryThenFails) {
    start("publications=6,assets=0,covers=0,quirks=1," + std::string(kNothingElse));
    auto r = harness.run({"backup", "create", repo()});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_THAT(r.out, StartsWith("Backup complete: " + snapshot() + " (6 publications, "));
    // Warning lines as the sweep wrote them, then the error; nothing else on standard error.
    std::regex shape(
        R"(((warning: [^\n]*\n)+)shelvora: backup completed with (\d+) warning\(s\) — see manifest.json and README.md in ([^\n]*)\n)");
    std::smatch m;
    ASSERT_TRUE(std::regex_match(r.err, m, shape)) << r.err;
    // Group 1 is the whole block of warnings, group 3 the number the error states and group 4 the
    // path. Each warning ends in exactly one newline, so counting newlines in group 1 counts
    // warnings: two lines must go with "2 warning(s)".
    auto lines = std::count(m[1].first, m[1].second, '\n');
    EXPECT_EQ(std::to_string(lines), m[3].str());
    EXPECT_EQ(m[4].str(), snapshot());
    EXPECT_TRUE(fs::exists(snapshot() + "/manifest.json"));
}

// Lifts every drawn status line out of a terminal's bytes, keeping what was written between.
std::string withoutStatusLines(const std::string& err) {
    // The status part is optional, so a bare wipe is removed too. A wipe followed by "5 records, 0
    // files, 0 B (0 B/s)" vanishes whole, while a wipe followed by a warning loses only the
    // control bytes and keeps its text. Static, so that the pattern is compiled once.
    static const std::regex drawn("\r\x1b\\[K([^\r\n]* records, [^\r\n]* files, [^\r\n]*/s\\))?");
    return std::regex_replace(err, drawn, "");
}

// The lines of a text before the command's closing error, sorted.
std::vector<std::string> sortedLines(const std::string& err) {
    std::vector<std::string> lines;
    // rfind picks the last "shelvora: ", where the closing error starts. Without one it returns
    // npos, and substr then keeps the whole text.
    std::istringstream in(err.substr(0, err.rfind("shelvora: ")));
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    std::ranges::sort(lines);
    return lines;
}

TEST_F(BackupCmdTest, ProgressLineOnlyOnATerminalAndGoneBeforeTheSummary) {
    start("publications=6,assets=3,covers=2,quirks=1," + std::string(kNothingElse));
    auto plain = harness.run({"backup", "create", repo()});
    // Both runs must start without an earlier snapshot, or the second could reuse files of the
    // first and no longer be comparable.
    fs::remove_all(repo());
    RunOptions tty;
    tty.stderrIsTerminal = true;
    auto terminal = harness.run({"backup", "create", repo()}, tty);

    EXPECT_EQ(plain.err.find('\r'), std::string::npos);
    EXPECT_EQ(plain.err.find('\x1b'), std::string::npos);
    ASSERT_NE(terminal.err.find(" records, "), std::string::npos) << terminal.err;
    // The same warning lines, each whole on its own line (the workers may take them in
    // another order).
    EXPECT_EQ(sortedLines(withoutStatusLines(terminal.err)), sortedLines(plain.err));
    // The status line is wiped before the error is printed.
    auto error = terminal.err.rfind("shelvora: backup completed");
    ASSERT_NE(error, std::string::npos);
    EXPECT_TRUE(std::string_view(terminal.err).substr(0, error).ends_with("\r\x1b[K"))
        << terminal.err;
    EXPECT_EQ(terminal.exitCode, plain.exitCode);
    EXPECT_THAT(terminal.out, StartsWith("Backup complete: "));
}

TEST_F(BackupCmdTest, DiffOfAnUnchangedAccountAndAgainstAnotherHost) {
    start("publications=3,assets=0,covers=0,authorities=2,collections=1,hard-copies=2,users=1");
    ASSERT_EQ(harness.run({"backup", "create", repo()}).exitCode, 0);
    auto r = harness.run({"backup", "diff", snapshot()});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.err, "");
    // The snapshot time and the number of authorities are left open; the other counts are those of
    // the seed. regex_match has to cover the whole output, so an extra line fails too.
    std::regex shape("Snapshot " + snapshot() +
                     R"( \(taken \d{4}-\d\d-\d\d \d\d:\d\d:\d\d \S+\) vs )" + sim->baseUrl() +
                     "\npublications: no changes \\(3 unchanged\\)\n"
                     "authorities: no changes \\(\\d+ unchanged\\)\n"
                     "hard_copies: no changes \\(2 unchanged\\)\n"
                     "collections: no changes \\(1 unchanged\\)\n\n"
                     "Advisory: compares updated_at, not content — see `shelvora backup diff "
                     "--help` for what it cannot see.\n");
    EXPECT_TRUE(std::regex_match(r.out, shape)) << r.out;

    // A second tenant with no records plays the other account. sim keeps running, and its address,
    // recorded in the snapshot, is what the warning has to name.
    tenantsim::ServerOptions options;
    options.seed = tenantsim::ParseSeedSpec("empty").value();
    auto empty = tenantsim::Server::Start(std::move(options)).value();
    harness.env().set("SHELVORA_HOST", empty->baseUrl());
    harness.env().set("SHELVORA_TOKEN", empty->token());
    auto elsewhere = harness.run({"backup", "diff", snapshot(), "-o", "json"});
    ASSERT_EQ(elsewhere.exitCode, 0) << elsewhere.err;
    EXPECT_EQ(elsewhere.err, "warning: snapshot is from " + sim->baseUrl() +
                                 " but the current context points at " + empty->baseUrl() +
                                 " — every record will look created or deleted\n");
    Json diff = Json::parse(elsewhere.out);
    // Seen from the empty account, all three seeded publications are gone; their ids are reported
    // as strings. Publications come first in resources.
    EXPECT_EQ(diff["resources"][0]["deleted"], (Json{"1", "2", "3"}));
}

TEST_F(BackupCmdTest, RestoreRefusesAnAccountThatHoldsRecords) {
    start("publications=1,assets=0,covers=0," + std::string(kNothingElse));
    ASSERT_EQ(harness.run({"backup", "create", repo()}).exitCode, 0);
    // Same account, so there is no cross-account question and no need for --yes: the run gets as
    // far as the check for existing records and fails there.
    auto same = harness.run({"backup", "restore", snapshot()});
    EXPECT_EQ(same.exitCode, 1);
    EXPECT_EQ(same.err,
              "shelvora: target account is not empty (publications) — v1 restores into empty "
              "accounts only; use the per-record recipes in the backup README for surgical "
              "recovery\n");

    // Here there are no publications but two authorities, which shows that another kind blocks a
    // restore as well. --yes answers the cross-account question but does not override this
    // refusal.
    tenantsim::ServerOptions options;
    options.seed = tenantsim::ParseSeedSpec(
                       "publications=0,authorities=2,collections=0,hard-copies=0,users=0,tasks=0")
                       .value();
    auto authoritiesOnly = tenantsim::Server::Start(std::move(options)).value();
    harness.env().set("SHELVORA_HOST", authoritiesOnly->baseUrl());
    harness.env().set("SHELVORA_TOKEN", authoritiesOnly->token());
    auto r = harness.run({"backup", "restore", snapshot(), "--yes"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_THAT(r.err, StartsWith("shelvora: target account is not empty (authorities) — "));
}

TEST_F(BackupCmdTest, RestoreSummaryThenTheErrorOfFailuresOrWarnings) {
    start("publications=2,assets=1,covers=1,authorities=0,collections=1,hard-copies=1,users=1");
    ASSERT_EQ(harness.run({"backup", "create", repo()}).exitCode, 0);
    // Each call starts a fresh empty tenant, because a restore fills it and a second one would be
    // refused. The tenant ends with the call, while the environment keeps its address until the
    // next call replaces it.
    auto restoreInto = [&](const std::vector<std::string>& extra) {
        tenantsim::ServerOptions options;
        options.seed = tenantsim::ParseSeedSpec("empty").value();
        auto target = tenantsim::Server::Start(std::move(options)).value();
        harness.env().set("SHELVORA_HOST", target->baseUrl());
        harness.env().set("SHELVORA_TOKEN", target->token());
        std::vector<std::string> args = {"backup", "restore", snapshot(), "--yes"};
        args.insert(args.end(), extra.begin(), extra.end());
        return harness.run(args);
    };

    // The seeded publishable parts carry only an id, which a new account cannot take: each
    // publication comes back without it, with a warning, and the run ends in their error.
    auto text = restoreInto({});
    EXPECT_EQ(text.exitCode, 1);
    EXPECT_EQ(text.out,
              "Restore complete: 2 publications, 1 asset, 1 cover, 0 authorities, 1 hard copy, 1 "
              "collection (0 failed)\n");
    EXPECT_THAT(text.err, HasSubstr("restored publication 1 -> "));
    EXPECT_THAT(text.err, HasSubstr("\nshelvora: restore completed with 2 warning(s) — some "
                                    "records restored incompletely (listed above)\n"));

    // The summary record is printed even though the run fails, and standard output must hold
    // nothing else, or the parse throws.
    auto json = restoreInto({"-o", "json"});
    EXPECT_EQ(json.exitCode, 1);
    Json summary = Json::parse(json.out);
    EXPECT_EQ(summary["created"]["publications"], 2);
    EXPECT_EQ(summary["failed"], Json::array());
    EXPECT_EQ(summary["warnings"].size(), 2u);

    // A stray file among the assets cannot be restored: failures outrank the warnings.
    fs::path assets;
    for (const auto& entry : fs::recursive_directory_iterator(snapshot())) {
        if (entry.path().filename() == "assets")
            assets = entry.path();
    }
    // With an empty path the stray folder below would become a relative x9 in the working
    // directory.
    ASSERT_FALSE(assets.empty());
    fs::create_directories(assets / "x9");
    std::ofstream(assets / "x9" / "notes.txt") << "plain";
    auto failed = restoreInto({});
    EXPECT_EQ(failed.exitCode, 1);
    EXPECT_THAT(failed.out, HasSubstr("(1 failed)\n"));
    EXPECT_THAT(failed.err,
                HasSubstr("shelvora: restore completed with 1 failed record(s) — replay them "
                          "individually with create -f (paths listed above)\n"));
}

// Restore and diff check the snapshot before they touch the account.
class BackupPreconditionsTest : public ::testing::Test {
  protected:
    // The host is the full API address; a manifest that carries the same string counts as the same
    // account. The folder exists but holds no manifest until a test writes one.
    BackupPreconditionsTest() {
        harness.env().set("SHELVORA_HOST", "http://127.0.0.1/api/v3");
        harness.env().set("SHELVORA_TOKEN", "tok");
        harness.transport = stub;
        dir = (harness.configDir().parent_path() / "snap").string();
        fs::create_directories(dir);
    }
    // The temporary stream closes at the end of the statement, so the file is complete before a
    // command reads it. An earlier manifest is overwritten.
    void writeManifest(const Json& m) const { std::ofstream(dir + "/manifest.json") << m.dump(); }

    // Varies only the format version and the host, the two values these tests turn on; counts,
    // files and warnings stay empty.
    static Json manifest(int version, std::string host) {
        return Json{{"format_version", version},
                    {"cli_version", "t"},
                    {"host", std::move(host)},
                    {"context", "c"},
                    {"started_at", "2025-03-07T14:05:09Z"},
                    {"finished_at", "2025-03-07T14:06:09Z"},
                    {"previous", nullptr},
                    {"counts", Json::object()},
                    {"files", Json::object()},
                    {"warnings", Json::array()}};
    }

    CommandHarness harness;
    std::shared_ptr<testsupport::StubTransport> stub =
        std::make_shared<testsupport::StubTransport>();
    std::string dir;
};

TEST_F(BackupPreconditionsTest, SnapshotsThatCannotBeReadAreUsageErrors) {
    for (const char* command : {"restore", "diff"}) {
        SCOPED_TRACE(command);
        // The second round would otherwise find the manifest of the first. Removing a missing file
        // is no error.
        fs::remove(dir + "/manifest.json");
        auto missing = harness.run({"backup", command, dir});
        EXPECT_EQ(missing.exitCode, 2);
        EXPECT_THAT(missing.err,
                    StartsWith("shelvora: " + dir +
                               " is not a complete snapshot (no readable manifest): "));

        writeManifest(manifest(3, "http://127.0.0.1/api/v3"));
        auto newer = harness.run({"backup", command, dir});
        EXPECT_EQ(newer.exitCode, 2);
        EXPECT_EQ(newer.err, "shelvora: " + dir +
                                 " was written by a newer shelvora: unsupported backup "
                                 "format_version 3 (this CLI writes 2 and reads 1..2)\n");
    }
    EXPECT_TRUE(stub->requests().empty());
}

TEST_F(BackupPreconditionsTest, CrossAccountRestoreAsksFirst) {
    writeManifest(manifest(2, "other.example"));
    const std::string question =
        "Snapshot is from other.example but the target context points at "
        "http://127.0.0.1/api/v3 (cross-account restore). Continue?";
    // The default options have no terminal, so the question cannot be put and the command ends
    // with exit code 2, whereas a typed "n" below ends with 0.
    auto refused = harness.run({"backup", "restore", dir});
    EXPECT_EQ(refused.exitCode, 2);
    EXPECT_EQ(refused.err, "shelvora: " + question +
                               " refusing without confirmation: pass --yes (no interactive "
                               "terminal)\n");

    RunOptions tty;
    tty.stdinIsTerminal = true;
    tty.stdinText = "n\n";
    auto declined = harness.run({"backup", "restore", dir}, tty);
    EXPECT_EQ(declined.exitCode, 0);
    EXPECT_EQ(declined.err, question + " [y/N]: aborted\n");
    EXPECT_EQ(declined.out, "");
    EXPECT_TRUE(stub->requests().empty());
}

TEST_F(BackupPreconditionsTest, OldSnapshotsCannotBeDiffed) {
    // Version 1 is within the readable range 1..2, but it lacks the timestamps diff needs; hence
    // exit code 1 rather than the 2 of an unreadable snapshot.
    writeManifest(manifest(1, "http://127.0.0.1/api/v3"));
    auto r = harness.run({"backup", "diff", dir});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err,
              "shelvora: snapshot format_version 1 predates the record timestamps (updated_at) "
              "diff compares — take a fresh backup with this CLI (it writes format_version 2)\n");
    EXPECT_TRUE(stub->requests().empty());
}

// Uses a harness with no host or token set: help and command lookup need neither.
TEST(BackupGroup, HelpAloneAndSuggestionsForTypos) {
    CommandHarness h;
    auto help = h.run({"backup"});
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_THAT(help.out, HasSubstr("Account backup and restore"));
    EXPECT_THAT(help.out, HasSubstr("create"));
    auto typo = h.run({"backup", "creat"});
    EXPECT_EQ(typo.exitCode, 2);
    EXPECT_EQ(typo.err,
              "shelvora: unknown command \"creat\" for \"shelvora backup\"\n\nDid you mean "
              "this?\n\tcreate\n");
    // The phrase includes the help text's line break, so rewrapping that paragraph breaks the
    // match.
    auto diffHelp = h.run({"backup", "diff", "--help"});
    EXPECT_THAT(diffHelp.out, HasSubstr("The exit code never signals drift (ADR-0011 keeps three "
                                        "exit codes): branch on\nthe -o json output."));
}

}  // namespace
}  // namespace shelvora::testing
