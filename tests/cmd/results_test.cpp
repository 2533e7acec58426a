/*
 * Checks the shared ways a command can end: a confirmed action with a status line, a confirmed
 * action that renders a record, and plain data lines. The probe group is mounted under the real
 * root, so each case passes through flag parsing, the choice of format and the exit code. Its wipe
 * and merge commands raise a counter owned by the fixture when their action runs, which lets a
 * test tell a declined run from a completed one.
 */
#include <sstream>

#include <gtest/gtest.h>

#include "cmd/results.hpp"
#include "harness.hpp"

namespace shelvora::testing {
namespace {

constexpr const char* kRecord = R"({"id":3,"name":"Shelf \u00e9 <3>","tags":[]})";

// One set of flag targets serves the whole group. The flags hold addresses into it, and each run
// lambda copies the shared pointer, which keeps the fields alive after newProbeCmd returns.
struct probeOptions {
    bool yes = false;
    std::int64_t count = 0;
    bool broken = false;
};

// Commands that end in each of the shared ways, so the endings can be checked on their own.
std::unique_ptr<cli::Command> newProbeCmd(const cmd::Factory& factory, int& actions) {
    auto group = std::make_unique<cli::Command>();
    group->use = "probe";
    auto opts = std::make_shared<probeOptions>();

    auto wipe = std::make_unique<cli::Command>();
    wipe->use = "wipe";
    cmd::addYesFlag(*wipe, &opts->yes);
    // The factory and the counter are captured by reference, so both must outlive the command
    // tree.
    wipe->run = [&factory, &actions, opts](cli::Command& self, const cli::Args&) -> core::Status {
        auto proceed = cmd::confirmOrAbort(self, factory, opts->yes, "Wipe shelf 3?");
        // There are three outcomes: an error fails the command, false means the user declined and
        // ends it with success, and only true reaches the counter.
        if (!proceed)
            return core::Fail(proceed.error());
        if (!*proceed)
            return {};
        ++actions;
        return cmd::writeActionResult(self, {{"wiped", true}, {"note", "<a&b>\u2028"}},
                                      "Wiped shelf 3.");
    };
    group->addCommand(std::move(wipe));

    auto merge = std::make_unique<cli::Command>();
    merge->use = "merge";
    cmd::addYesFlag(*merge, &opts->yes);
    merge->run = [&factory, &actions, opts](cli::Command& self, const cli::Args&) -> core::Status {
        output::DetailProjection projection;
        // The record has id before name, so a table that starts with Name shows that the
        // projection sets the order.
        projection.Order = {{"name", "Name"}, {"id", "ID"}};
        return cmd::confirmThenRender(
            self, factory, opts->yes, "Merge shelf 3?",
            [&actions]() -> core::Result<std::string> {
                ++actions;
                return std::string(kRecord);
            },
            "Merged shelf 3 (queued).", projection);
    };
    group->addCommand(std::move(merge));

    auto lines = std::make_unique<cli::Command>();
    lines->use = "lines";
    lines->flags().addInt(&opts->count, "count", '\0', 0, "how many lines");
    lines->flags().addBool(&opts->broken, "broken", '\0', false, "write to a stream that fails");
    lines->run = [opts](cli::Command& self, const cli::Args&) -> core::Status {
        // The stream is static so that it outlives this call while the command still refers to it.
        // With its bad bit set, every write to it fails.
        static std::ostringstream broken;
        if (opts->broken) {
            broken.setstate(std::ios::badbit);
            self.setOut(broken);
        }
        // Starting from an array rather than null makes a count of zero print [] in JSON, while
        // the text form prints nothing.
        nlohmann::ordered_json value = nlohmann::ordered_json::array();
        std::vector<std::string> text;
        for (std::int64_t i = 1; i <= opts->count; ++i) {
            value.push_back(i);
            text.push_back("line " + std::to_string(i));
        }
        return cmd::writeDataResult(self, value, text);
    };
    group->addCommand(std::move(lines));
    return group;
}

class ResultsTest : public ::testing::Test {
  protected:
    ResultsTest() {
        // The counter lives in the fixture and not in the tree, so it adds up over all the runs of
        // one test.
        harness.root = [this](const cmd::Factory& factory) {
            auto root = cmd::NewRootCmd(factory);
            root->addCommand(newProbeCmd(factory, actions));
            return root;
        };
    }

    RunResult run(const std::vector<std::string>& args, std::string stdinText = "",
                  bool stdinIsTerminal = false) {
        RunOptions options;
        options.stdinText = std::move(stdinText);
        options.stdinIsTerminal = stdinIsTerminal;
        return harness.run(args, options);
    }

    CommandHarness harness;
    int actions = 0;
};

// Case and surrounding blanks are ignored and only the first line counts: "  yes \r\n" proceeds,
// while "ye", "yes please" and "no" followed by "yes" do not. Empty input also declines, and
// declining still exits with 0.
TEST_F(ResultsTest, OnlyYOrYesProceeds) {
    struct Case {
        std::string answer;
        bool proceeds;
    };
    const Case cases[] = {
        {"y\n", true},       {"Y\n", true},           {"  yes \r\n", true}, {"YES", true},
        {"yes\nno\n", true}, {"ye\n", false},         {"n\n", false},       {"\n", false},
        {"", false},         {"yes please\n", false}, {"no\nyes\n", false},
    };
    for (const auto& c : cases) {
        // The counter keeps growing through the loop, so each case is judged by the difference, 1
        // or 0.
        const int before = actions;
        auto result = run({"probe", "wipe"}, c.answer, true);
        EXPECT_EQ(result.exitCode, 0) << c.answer << result.err;
        EXPECT_EQ(result.out, "") << c.answer;
        // The prompt has no line break of its own, and the typed answer is not part of the
        // captured text, so the next message follows on the same line.
        EXPECT_EQ(result.err, std::string("Wipe shelf 3? [y/N]: ") +
                                  (c.proceeds ? "Wiped shelf 3.\n" : "aborted\n"))
            << c.answer;
        EXPECT_EQ(actions - before, c.proceeds ? 1 : 0) << c.answer;
    }
}

TEST_F(ResultsTest, YesSkipsThePromptAndAPipeWithoutYesIsRefused) {
    // The "n" would decline if it were read, so success here shows that --yes skips the prompt.
    auto onTerminal = run({"probe", "wipe", "--yes"}, "n\n", true);
    EXPECT_EQ(onTerminal.exitCode, 0);
    EXPECT_EQ(onTerminal.err, "Wiped shelf 3.\n");
    EXPECT_EQ(actions, 1);

    // Even a piped "yes" is not taken as consent. The command exits with 2 and the counter stays
    // at 1 from the run before.
    auto piped = run({"probe", "wipe"}, "yes\n", false);
    EXPECT_EQ(piped.exitCode, 2);
    EXPECT_EQ(piped.out, "");
    EXPECT_EQ(piped.err,
              "shelvora: Wipe shelf 3? refusing without confirmation: pass --yes (no interactive "
              "terminal)\n");
    EXPECT_EQ(actions, 1);
}

TEST_F(ResultsTest, JsonModeReportsOnStandardOutput) {
    // A declined run reports twice in JSON mode: an object on standard output for scripts, and the
    // word after the prompt on standard error.
    auto declined = run({"probe", "wipe", "-o", "json"}, "n\n", true);
    EXPECT_EQ(declined.exitCode, 0);
    EXPECT_EQ(declined.out, "{\n  \"aborted\": true\n}\n");
    EXPECT_EQ(declined.err, "Wipe shelf 3? [y/N]: aborted\n");

    auto done = run({"probe", "wipe", "--yes", "-o", "json"});
    EXPECT_EQ(done.exitCode, 0) << done.err;
    EXPECT_EQ(done.out,
              "{\n  \"wiped\": true,\n  \"note\": \"\\u003ca\\u0026b\\u003e\\u2028\"\n}\n");
    // The sentence "Wiped shelf 3." is left out in JSON mode, where the object takes its place.
    EXPECT_EQ(done.err, "");
}

TEST_F(ResultsTest, AnInvalidFormatSurfacesOnlyWhenTheFormatIsNeeded) {
    harness.env().set("SHELVORA_OUTPUT", "yaml");
    // The prompt and "aborted" come out before the format error, because the format is not looked
    // at until the declined result has to be reported.
    auto declined = run({"probe", "wipe"}, "n\n", true);
    EXPECT_EQ(declined.exitCode, 2);
    EXPECT_EQ(declined.out, "");
    EXPECT_EQ(declined.err,
              "Wipe shelf 3? [y/N]: aborted\n"
              "shelvora: invalid output format \"yaml\": want table or json\n");
    EXPECT_EQ(actions, 0);
}

TEST_F(ResultsTest, ConfirmThenRenderPutsTheRecordOnOutputAndTheStatusOnError) {
    auto json = run({"probe", "merge", "--yes", "-o", "json"});
    EXPECT_EQ(json.exitCode, 0) << json.err;
    EXPECT_EQ(json.out, "{\n  \"id\": 3,\n  \"name\": \"Shelf \\u00e9 <3>\",\n  \"tags\": []\n}\n");
    EXPECT_EQ(json.err, "Merged shelf 3 (queued).\n");

    auto table = run({"probe", "merge"}, "y\n", true);
    EXPECT_EQ(table.exitCode, 0) << table.err;
    EXPECT_EQ(table.out,
              "Name  Shelf é <3>\n"
              "ID    3\n");
    EXPECT_EQ(table.err, "Merge shelf 3? [y/N]: Merged shelf 3 (queued).\n");

    auto declined = run({"probe", "merge"}, "\n", true);
    EXPECT_EQ(declined.out, "");
    EXPECT_EQ(declined.err, "Merge shelf 3? [y/N]: aborted\n");
    // The JSON run and the table run each add one, and the declined run adds none.
    EXPECT_EQ(actions, 2);
}

TEST_F(ResultsTest, DataLinesOrTheirJsonValue) {
    struct Case {
        std::vector<std::string> args;
        std::string out;
    };
    const Case cases[] = {
        {{"probe", "lines"}, ""},
        {{"probe", "lines", "-o", "json"}, "[]\n"},
        {{"probe", "lines", "--count", "2"}, "line 1\nline 2\n"},
        {{"probe", "lines", "--count", "2", "-o", "json"}, "[\n  1,\n  2\n]\n"},
    };
    for (const auto& c : cases) {
        auto result = run(c.args);
        EXPECT_EQ(result.exitCode, 0) << result.err;
        EXPECT_EQ(result.out, c.out);
        EXPECT_EQ(result.err, "");
    }
}

TEST_F(ResultsTest, DataLinesThatCannotBeWrittenFailTheCommand) {
    auto result = run({"probe", "lines", "--count", "1", "--broken"});
    EXPECT_EQ(result.exitCode, 1);
    // Only the start of the message is compared, because the text after it describes the stream
    // failure and is not fixed by this test.
    EXPECT_TRUE(result.err.starts_with("shelvora: write output: ")) << result.err;
}

}  // namespace
}  // namespace shelvora::testing
