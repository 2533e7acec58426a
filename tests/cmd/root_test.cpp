/*
 * Pins the exit codes and messages that the root command gives for help, mistyped commands, bad
 * flags, bad formats and unusable configuration. In these cases unknown subcommands, flag errors
 * and an invalid format exit with 2, while wrong argument counts and configuration problems exit
 * with 1. Help still succeeds when the format or the configuration is bad.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "harness.hpp"

namespace shelvora::testing {
namespace {

using ::testing::HasSubstr;

TEST(Root, NoArgumentsPrintsHelp) {
    CommandHarness h;
    auto r = h.run({});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_THAT(r.out,
                HasSubstr("Command-line interface for the Shelvora library-management SaaS"));
    EXPECT_THAT(r.out, HasSubstr("context"));
    EXPECT_EQ(r.err, "");
}

TEST(Root, UnknownSubcommandsAreUsageErrorsWithSuggestions) {
    struct Case {
        std::vector<std::string> args;
        std::string err;
    };
    // The expected suggestions lie within two edits of the typed word, ignoring case, or begin
    // with it. So "vers" is two edits from users and a prefix of version, and "lst" is one edit
    // from list and two from set and use. Nothing is close to "bogus", so it gets no hint.
    const Case cases[] = {
        {{"bogus"}, "shelvora: unknown command \"bogus\" for \"shelvora\"\n"},
        {{"contxt"},
         "shelvora: unknown command \"contxt\" for \"shelvora\"\n\nDid you mean "
         "this?\n\tcontext\n"},
        {{"CONTEXT"},
         "shelvora: unknown command \"CONTEXT\" for \"shelvora\"\n\nDid you mean "
         "this?\n\tcontext\n"},
        {{"vers"},
         "shelvora: unknown command \"vers\" for \"shelvora\"\n\nDid you mean "
         "this?\n\tusers\n\tversion\n"},
        {{"context", "lst"},
         "shelvora: unknown command \"lst\" for \"shelvora context\"\n\nDid you mean "
         "this?\n\tlist\n\tset\n\tuse\n"},
    };
    for (const auto& c : cases) {
        CommandHarness h;
        auto r = h.run(c.args);
        EXPECT_EQ(r.exitCode, 2) << c.args.back();
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.out, "");
    }
}

TEST(Root, FlagErrorsAreUsageErrorsAndArgumentCountsArePlainErrors) {
    struct Case {
        std::vector<std::string> args;
        int code;
        std::string err;
    };
    // The last case reads like an unknown subcommand but exits with 1, because a stray word after
    // version is treated as a wrong argument.
    const Case cases[] = {
        {{"version", "--bogus"}, 2, "shelvora: unknown flag: --bogus\n"},
        {{"context", "set", "x", "--host"}, 2, "shelvora: flag needs an argument: --host\n"},
        {{"-o"}, 2, "shelvora: flag needs an argument: 'o' in -o\n"},
        {{"context", "use"}, 1, "shelvora: accepts 1 arg(s), received 0\n"},
        {{"context", "use", "a", "b"}, 1, "shelvora: accepts 1 arg(s), received 2\n"},
        {{"version", "extra"}, 1, "shelvora: unknown command \"extra\" for \"shelvora version\"\n"},
    };
    for (const auto& c : cases) {
        CommandHarness h;
        auto r = h.run(c.args);
        EXPECT_EQ(r.exitCode, c.code) << r.err;
        EXPECT_EQ(r.err, c.err);
    }
}

TEST(Root, InvalidOutputFormatFailsOnlyWhenSomethingRenders) {
    CommandHarness h;
    auto r = h.run({"-o", "yaml", "context", "list"});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_EQ(r.err, "shelvora: invalid output format \"yaml\": want table or json\n");

    // Without a command the root prints help, which does not use the output format, so the same
    // bad value does no harm.
    auto help = h.run({"-o", "yaml"});
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_THAT(help.out, HasSubstr("Usage:"));
}

TEST(Root, ConfigurationProblemsFailEveryCommandButHelp) {
    CommandHarness h;
    h.writeConfig("version: 2\n");
    auto r = h.run({"version"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, "shelvora: config " + h.configFile().string() +
                         " was written by a newer shelvora (version 2 > 1); upgrade the CLI\n");

    // The configuration from the newer version is still in place, so this shows that help does not
    // depend on loading it.
    auto help = h.run({"version", "--help"});
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_THAT(help.out, HasSubstr("Print version and build metadata"));

    h.writeConfig("contexts: [unclosed\n");
    auto broken = h.run({"context", "list"});
    EXPECT_EQ(broken.exitCode, 1);
    // Searching backwards from position 0 can only match at the very start, so a result of 0 means
    // the message has this prefix. The parser's own wording after it is left open.
    EXPECT_EQ(broken.err.rfind("shelvora: parse " + h.configFile().string() + ": ", 0), 0u)
        << broken.err;
}

}  // namespace
}  // namespace shelvora::testing
