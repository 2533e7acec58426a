/*
 * Exercises the command tree: finding a command from the words of a command line, parsing flags,
 * validating arguments, running hooks and printing help and errors. Apart from the validators
 * called directly, tests build a demo tree, change its hooks, validators or flags where needed,
 * and pass arguments through RunTree, whose result gives the status, the captured out and err text
 * and the command reached. A tree can take several runs in a row, but changes made to its commands
 * stay in place, so later steps in a test build on earlier ones.
 */
#include "cli/command.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "cli/harness.hpp"

namespace shelvora::cli {
namespace {

using testing::QuietDemoTree;
using testing::RunTree;

TEST(CommandFind, WalksCommandWordsAroundFlagsAndAliases) {
    // The printed path uses primary names, so ctx shows as context, and the brackets hold the
    // remaining arguments. A flag's value such as json or h is not taken for a command word, even
    // when --host, which belongs to set, comes before it. After a lone -- a word with a dash is an
    // argument, and list after set is one too.
    struct Case {
        Args args;
        std::string wantOut;
    } cases[] = {
        {{"context", "list"}, "demo context list []\n"},
        {{"ctx", "list"}, "demo context list []\n"},
        {{"-o", "json", "context", "list"}, "demo context list []\n"},
        {{"context", "-o", "json", "list"}, "demo context list []\n"},
        {{"context", "list", "-o", "json"}, "demo context list []\n"},
        {{"-ojson", "--verbose", "pubs", "list"}, "demo publications list []\n"},
        {{"context", "set", "--host", "h", "prod"}, "demo context set [prod]\n"},
        {{"--host", "h", "context", "set", "prod"}, "demo context set [prod]\n"},
        {{"context", "set", "--", "-x"}, "demo context set [-x]\n"},
        {{"context", "set", "list"}, "demo context set [list]\n"},
        {{"version"}, "demo version []\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        auto root = QuietDemoTree();
        auto run = RunTree(*root, c.args);
        ASSERT_TRUE(run.status) << run.errorText();
        EXPECT_EQ(run.out, c.wantOut);
    }
}

TEST(CommandFind, ReportsWhichCommandRanAndHowItWasCalled) {
    auto root = QuietDemoTree();
    auto run = RunTree(*root, {"ctx", "list"});
    ASSERT_NE(run.command, nullptr);
    EXPECT_EQ(run.command->commandPath(), "demo context list");
    // The alias typed is remembered on the command it matched, here the parent, while commandPath
    // keeps the primary name.
    EXPECT_EQ(run.command->parent()->calledAs(), "ctx");
    EXPECT_EQ(&run.command->root(), root.get());
}

TEST(CommandFlags, PersistentFlagsReachDescendantsWithTheirChangedState) {
    auto root = QuietDemoTree();
    Command* seen = nullptr;
    // The root's hook receives the command being run, so seen points to set and its view of the
    // root's flags.
    root->persistentPreRun = [&](Command& cmd, const Args&) -> core::Status {
        seen = &cmd;
        return {};
    };
    ASSERT_TRUE(RunTree(*root, {"context", "set", "p", "--host=h", "--output="}).status);
    ASSERT_NE(seen, nullptr);
    EXPECT_TRUE(seen->changed("output"));
    // An empty value still counts as changed, so changed tells --output= from a flag that was left
    // out.
    EXPECT_EQ(seen->getString("output"), "");
    EXPECT_FALSE(seen->changed("verbose"));
    EXPECT_EQ(seen->getString("host"), "h");

    auto output = seen->lookupFlag("output");
    ASSERT_TRUE(output);
    EXPECT_TRUE(output->changed);
    EXPECT_EQ(output->value, "");
    EXPECT_FALSE(seen->lookupFlag("page"));  // another command's local flag

    // A later run starts from the defaults again.
    ASSERT_TRUE(RunTree(*root, {"context", "list"}).status);
    // seen still points to set although list ran this time, so the reset reaches commands outside
    // the current run.
    EXPECT_FALSE(seen->changed("output"));
    EXPECT_FALSE(seen->changed("host"));
}

TEST(CommandFlags, TypedReadsOfEveryKind) {
    auto root = QuietDemoTree();
    Command* seen = nullptr;
    root->persistentPreRun = [&](Command& cmd, const Args&) -> core::Status {
        seen = &cmd;
        return {};
    };
    ASSERT_TRUE(RunTree(*root, {"pubs", "list", "--page", "3", "--filter", "a=1,b", "-a",
                                "--filter", "c=2", "-q", "x y", "--verbose"})
                    .status);
    EXPECT_EQ(seen->getInt("page"), 3);
    EXPECT_EQ(seen->getStringArray("filter"), (std::vector<std::string>{"a=1,b", "c=2"}));
    EXPECT_TRUE(seen->getBool("all"));
    EXPECT_TRUE(seen->getBool("verbose"));
    EXPECT_EQ(seen->getString("query"), "x y");
    // Unknown names and wrong types read as zero values.
    EXPECT_EQ(seen->getString("page"), "");
    EXPECT_EQ(seen->getInt("nope"), 0);
    EXPECT_FALSE(seen->changed("nope"));

    std::vector<std::string> names;
    for (const auto& view : seen->visibleFlags())
        names.push_back(view.name);
    // The order counts as well: list's own flags, then help, then the root's persistent ones.
    EXPECT_EQ(names, (std::vector<std::string>{"page", "filter", "query", "all", "help", "output",
                                               "verbose"}));
}

TEST(CommandErrors, FlagErrorsGoThroughTheNearestHandler) {
    auto root = QuietDemoTree();
    // Set on the root only, the handler has to be found from version and both list commands below
    // it. It wraps the original error, keeping it as the cause behind the new text.
    root->flagErrorFunc = [](Command&, const core::Error& err) {
        return core::Error::wrapping("usage: " + err.text(), err);
    };
    struct Case {
        Args args;
        std::string want;
    } cases[] = {
        {{"--bogus", "version"}, "usage: unknown flag: --bogus"},
        {{"version", "-x"}, "usage: unknown shorthand flag: 'x' in -x"},
        {{"context", "list", "--output"}, "usage: flag needs an argument: --output"},
        {{"pubs", "list", "--page", "abc"},
         "usage: invalid argument \"abc\" for \"--page\" flag: strconv.ParseInt: parsing "
         "\"abc\": invalid syntax"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        auto run = RunTree(*root, c.args);
        EXPECT_EQ(run.errorText(), c.want);
        EXPECT_EQ(run.out, "");
    }
    // A nearer handler wins.
    root->findChild("version")->flagErrorFunc = [](Command&, const core::Error&) {
        return core::Error("version's own");
    };
    EXPECT_EQ(RunTree(*root, {"version", "--nope"}).errorText(), "version's own");
}

TEST(CommandErrors, PositionalValidatorsAndRequiredFlags) {
    // A near miss brings suggestions: lst is one edit from list and two from set and use, while
    // bogus gets none.
    struct Case {
        Args args;
        std::string want;
    } cases[] = {
        {{"version", "x"}, "unknown command \"x\" for \"demo version\""},
        {{"context", "set"}, "accepts 1 arg(s), received 0"},
        {{"context", "set", "a", "b"}, "accepts 1 arg(s), received 2"},
        {{"pubs", "aggregate"}, "accepts between 1 and 2 arg(s), received 0"},
        {{"pubs", "aggregate", "a", "b", "c"}, "accepts between 1 and 2 arg(s), received 3"},
        {{"context", "bogus"}, "unknown command \"bogus\" for \"demo context\""},
        {{"context", "lst"},
         "unknown command \"lst\" for \"demo context\"\n\nDid you mean "
         "this?\n\tlist\n\tset\n\tuse"},
        {{"contxt"}, "unknown command \"contxt\" for \"demo\"\n\nDid you mean this?\n\tcontext"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        auto root = QuietDemoTree();
        EXPECT_EQ(RunTree(*root, c.args).errorText(), c.want);
    }

    auto root = QuietDemoTree();
    Command& set = *root->findChild("context")->findChild("set");
    // Required marks work for a local flag and for a persistent one of the root, and both missing
    // names go into one message.
    set.flags().lookup("host")->markRequired();
    root->persistentFlags().lookup("verbose")->markRequired();
    EXPECT_EQ(RunTree(*root, {"context", "set", "p"}).errorText(),
              "required flag(s) \"host\", \"verbose\" not set");
    // An empty value satisfies the requirement, since the flag was given.
    EXPECT_EQ(RunTree(*root, {"context", "set", "p", "--host="}).errorText(),
              "required flag(s) \"verbose\" not set");
    EXPECT_TRUE(RunTree(*root, {"context", "set", "p", "--host=h", "--verbose"}).status);
}

TEST(CommandValidators, MinimumMaximumAndArbitrary) {
    Command cmd;
    cmd.use = "x";
    EXPECT_EQ(MinimumNArgs(2)(cmd, {"a"}).error().text(),
              "requires at least 2 arg(s), only received 1");
    EXPECT_TRUE(MinimumNArgs(2)(cmd, {"a", "b", "c"}));
    EXPECT_EQ(MaximumNArgs(1)(cmd, {"a", "b"}).error().text(),
              "accepts at most 1 arg(s), received 2");
    EXPECT_TRUE(MaximumNArgs(1)(cmd, {}));
    EXPECT_TRUE(ArbitraryArgs()(cmd, {"a", "b"}));
    EXPECT_TRUE(NoArgs()(cmd, {}));
}

TEST(CommandGroups, GroupWithoutRunPrintsHelpOrLetsItsValidatorDecide) {
    auto root = QuietDemoTree();
    auto run = RunTree(*root, {"context"});
    ASSERT_TRUE(run.status);
    EXPECT_TRUE(run.out.starts_with("Manage contexts\n\nUsage:\n  demo context [command]\n"));

    Command& context = *root->findChild("context");
    // The validator replaces the built-in unknown command error. It reads args[0], so it fits only
    // runs that leave a word over.
    context.args = [](Command& cmd, const Args& args) -> core::Status {
        return core::Fail("custom rejection of " + args[0] + " by " + cmd.name());
    };
    EXPECT_EQ(RunTree(*root, {"context", "lst"}).errorText(), "custom rejection of lst by context");
    // With any argument accepted, the unknown word no longer fails and the group falls back to its
    // help.
    context.args = ArbitraryArgs();
    run = RunTree(*root, {"context", "whatever"});
    ASSERT_TRUE(run.status);
    EXPECT_TRUE(run.out.starts_with("Manage contexts\n"));
}

TEST(CommandHooks, PreRunRunsNearestHookAndCanReplaceTheContext) {
    static const core::ContextKey<std::string> key{"who"};
    auto root = QuietDemoTree();
    std::vector<std::string> calls;
    // The value set on the root reaches set through its inherited context, which is why the hook
    // can dereference base without a check.
    root->setContext(core::Context::Background().withValue(key, std::string("root")));
    root->persistentPreRun = [&](Command& cmd, const Args& args) -> core::Status {
        calls.push_back("root pre-run for " + cmd.name() + " with " + std::to_string(args.size()) +
                        " args");
        const std::string* base = cmd.context().value(key);
        cmd.setContext(cmd.context().withValue(key, *base + "+loaded"));
        return {};
    };
    Command& set = *root->findChild("context")->findChild("set");
    set.run = [&](Command& cmd, const Args&) -> core::Status {
        const std::string* v = cmd.context().value(key);
        calls.push_back("run sees " + (v ? *v : std::string("nothing")));
        return {};
    };
    ASSERT_TRUE(RunTree(*root, {"context", "set", "prod"}).status);
    EXPECT_EQ(calls, (std::vector<std::string>{"root pre-run for set with 1 args",
                                               "run sees root+loaded"}));

    // A nearer hook replaces the root's.
    calls.clear();
    root->findChild("context")->persistentPreRun = [&](Command&, const Args&) -> core::Status {
        calls.emplace_back("context pre-run");
        return {};
    };
    ASSERT_TRUE(RunTree(*root, {"context", "set", "prod"}).status);
    // run adds its own entry after the hook, so the first entry tells which hook was used.
    EXPECT_EQ(calls.front(), "context pre-run");

    // A failing hook stops the run with its error.
    calls.clear();
    root->findChild("context")->persistentPreRun = [](Command&, const Args&) -> core::Status {
        return core::Fail("config broken");
    };
    EXPECT_EQ(RunTree(*root, {"context", "set", "prod"}).errorText(), "config broken");
    // The hook adds nothing itself, so an empty list means run was not reached.
    EXPECT_TRUE(calls.empty());
}

TEST(CommandHooks, HelpFlagSkipsPreRunAndRun) {
    auto root = QuietDemoTree();
    int hooks = 0;
    root->persistentPreRun = [&](Command&, const Args&) -> core::Status {
        ++hooks;
        return core::Fail("should not run");
    };
    // Help wins before the argument check: set without a name and set with three arguments both
    // succeed.
    for (const Args& args :
         {Args{"-h"}, Args{"context", "set", "--help"}, Args{"context", "-h", "set"},
          Args{"--help", "context", "set", "a", "b", "c"}}) {
        SCOPED_TRACE(::testing::PrintToString(args));
        auto run = RunTree(*root, args);
        ASSERT_TRUE(run.status) << run.errorText();
        EXPECT_THAT(run.out, ::testing::HasSubstr("Usage:"));
    }
    EXPECT_EQ(hooks, 0);
    EXPECT_TRUE(RunTree(*root, {"context", "set", "--help"})
                    .out.starts_with("Create or update a context\n"));
}

TEST(CommandPrinting, PrintsErrorAndUsageUnlessSilenced) {
    // Unlike the quiet tree, this one prints its errors; the two silence switches are then set one
    // after the other.
    auto root = testing::BuildDemoTree();
    auto run = RunTree(*root, {"context", "set"});
    EXPECT_TRUE(
        run.err.starts_with("Error: accepts 1 arg(s), received 0\nUsage:\n"
                            "  demo context set <name> [flags]\n"));
    EXPECT_EQ(run.out, "");

    root->silenceUsage = true;
    run = RunTree(*root, {"context", "set"});
    EXPECT_EQ(run.err, "Error: accepts 1 arg(s), received 0\n");

    root->silenceErrors = true;
    run = RunTree(*root, {"context", "set"});
    EXPECT_EQ(run.err, "");
    // Silencing affects the printing only; the failure still reaches the caller.
    EXPECT_FALSE(run.status);
}

TEST(CommandPrinting, DeprecatedCommandStillRunsWithANotice) {
    auto root = QuietDemoTree();
    auto run = RunTree(*root, {"old"});
    ASSERT_TRUE(run.status);
    EXPECT_EQ(run.out, "demo old []\n");
    // The notice goes to err, so out holds just the command's own output.
    EXPECT_EQ(run.err, "Command \"old\" is deprecated, use version instead\n");
}

TEST(CommandRobustness, OddInputNeverCrashes) {
    const std::vector<std::string> pieces = {
        "",      "-",          "--",         "---",      "-=",           "--=",
        "-o",    "-o=",        "--output",   "--page",   "--page=\xff",  "\xff\xfe",
        "-\xff", "--\xc3",     "context",    "ctx",      "set",          "list",
        "help",  "__complete", "completion", "bash",     "-h",           "--help=maybe",
        "-yh",   "pubs",       "aggregate",  "\x1b[31m", "\xe2\x80\xae", "--filter",
        "=",     "-ojson"};
    // One tree serves all 2000 rounds, so state left over from one command line would meet the
    // next.
    auto root = testing::BuildDemoTree();
    // A fixed start value gives the same command lines on each run, so a failure can be repeated.
    std::uint32_t state = 12345;
    for (int round = 0; round < 2000; ++round) {
        Args args;
        // Gives 0 to 5 arguments; the first round gets 12345 % 6 = 3.
        int n = static_cast<int>(state % 6);
        for (int i = 0; i < n; ++i) {
            state = state * 1103515245u + 12345u;
            // Skips the low eight bits, which repeat after short cycles in such a generator, and
            // picks one of the 32 pieces. The unsigned product above wraps, which is well defined.
            args.push_back(pieces[(state >> 8) % pieces.size()]);
        }
        // Needed for rounds with no arguments: without this step the state would not move and the
        // remaining rounds would be empty as well.
        state = state * 1103515245u + 12345u;
        auto run = RunTree(*root, args);
        // Success or failure does not matter here, only that the run ends and names a command.
        EXPECT_NE(run.command, nullptr);
    }
}

}  // namespace
}  // namespace shelvora::cli
