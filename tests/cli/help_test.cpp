/*
 * Compares help output literally, so that a change in spacing, order or wording shows up. Tests
 * adjust the demo tree through findChild, then either ask a command for its text directly or go
 * through `help` and `--help` with RunTree. The rest covers how examples are derived for groups,
 * what the framework adds to a root by default, and how its help flag yields to one of the
 * program.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "cli/command.hpp"
#include "cli/harness.hpp"

namespace shelvora::cli {
namespace {

using testing::QuietDemoTree;
using testing::RunTree;

// The long help replaces the short one and loses its trailing blank lines. The `-h, --help` row is
// there although the tree declares no such flag and nothing has been executed.
TEST(Help, LeafLayout) {
    auto root = QuietDemoTree();
    Command& list = *root->findChild("publications")->findChild("list");
    list.longHelp = "List publications page by page.\n\n";
    list.example = "  demo pubs list --page 2";
    list.aliases = {"ls"};
    list.flags().addString("hidden-flag", '\0', "", "not shown").markHidden();
    // The backquoted word becomes the value name in place of `string`, and the quotes vanish from
    // the description. A second line is indented to the description column, with the default after
    // the last line. Empty defaults, such as that of query, are not shown.
    list.flags().addString("sort", 's', "title", "sort by `field`\nsecond line");
    EXPECT_EQ(list.helpString(),
              "List publications page by page.\n"
              "\n"
              "Usage:\n"
              "  demo publications list [flags]\n"
              "\n"
              "Aliases:\n"
              "  list, ls\n"
              "\n"
              "Examples:\n"
              "  demo pubs list --page 2\n"
              "\n"
              "Flags:\n"
              "  -a, --all                  fetch every page\n"
              "      --filter stringArray   extra key=value filter (repeatable)\n"
              "  -h, --help                 help for list\n"
              "      --page int             page number (default 1)\n"
              "  -q, --query string         full-text query\n"
              "  -s, --sort field           sort by field\n"
              "                             second line (default \"title\")\n"
              "\n"
              "Global Flags:\n"
              "  -o, --output string   output format: table|json\n"
              "      --verbose         enable verbose logging\n");
}

// A group takes the first example line of a child, so `demo pubs list --all` is dropped. The order
// is that in which the tree adds the commands, list before aggregate, not the sorted one of the
// command listing.
TEST(Help, AGroupWithoutExamplesShowsTheFirstOfEachAvailableCommand) {
    auto root = QuietDemoTree();
    Command& pubs = *root->findChild("publications");
    pubs.findChild("list")->example = "  demo pubs list\n  demo pubs list --all";
    pubs.findChild("aggregate")->example = "  demo pubs aggregate years";
    root->findChild("version")->example = "  demo version";
    root->findChild("secret")->example = "  demo secret";
    EXPECT_EQ(pubs.examples(), "  demo pubs list\n  demo pubs aggregate years");
    // Derived through groups, without the hidden command; context has no examples at all.
    EXPECT_EQ(root->examples(), "  demo version\n  demo pubs list");
    EXPECT_EQ(root->findChild("context")->examples(), "");
    // An example set on the command itself wins over the derived ones.
    root->example = "  demo --help";
    EXPECT_EQ(root->examples(), "  demo --help");
}

// Running a root that has no `run` without arguments prints its help on the out stream and
// succeeds. The demo tree sets no examples, so the one shown comes from what the framework adds.
// Names are padded to the longest, publications with 12 letters, and the hidden and deprecated
// commands are left out.
TEST(Help, RootLayoutListsAvailableCommandsSorted) {
    auto root = QuietDemoTree();
    auto run = RunTree(*root, {});
    ASSERT_TRUE(run.status);
    EXPECT_EQ(run.out,
              "Demo program of the command framework\n"
              "\n"
              "Usage:\n"
              "  demo [command]\n"
              "\n"
              "Examples:\n"
              "  source <(demo completion bash)\n"
              "\n"
              "Available Commands:\n"
              "  completion   Generate the autocompletion script for the specified shell\n"
              "  context      Manage contexts\n"
              "  help         Help about any command\n"
              "  publications Manage publications\n"
              "  version      Print version\n"
              "\n"
              "Flags:\n"
              "  -h, --help            help for demo\n"
              "  -o, --output string   output format: table|json\n"
              "      --verbose         enable verbose logging\n"
              "\n"
              "Use \"demo [command] --help\" for more information about a command.\n");
}

// Setting `run` is what adds the `demo [flags]` line; without it the root shows only `demo
// [command]`, as in the layout test above.
TEST(Help, RunnableGroupShowsBothUsageLines) {
    auto root = QuietDemoTree();
    root->run = [](Command& cmd, const Args&) -> core::Status {
        cmd.printHelp(cmd.out());
        return {};
    };
    EXPECT_THAT(root->usageString(),
                ::testing::HasSubstr("Usage:\n  demo [flags]\n  demo [command]\n"));
}

TEST(Help, HelpCommandFindsTopicsAndRejectsUnknownOnes) {
    auto root = QuietDemoTree();
    auto set = RunTree(*root, {"help", "context", "set"});
    ASSERT_TRUE(set.status);
    EXPECT_TRUE(
        set.out.starts_with("Create or update a context\n\nUsage:\n"
                            "  demo context set <name> [flags]\n"));

    auto rootHelp = RunTree(*root, {"help"});
    EXPECT_EQ(rootHelp.out, RunTree(*root, {"--help"}).out);

    auto viaAlias = RunTree(*root, {"help", "ctx"});
    EXPECT_TRUE(viaAlias.out.starts_with("Manage contexts\n"));

    // An unknown topic is not a failure of the help command: the status stays good, out stays
    // empty, and the message goes to err followed by the usage of the root.
    auto unknown = RunTree(*root, {"help", "context", "bogus"});
    ASSERT_TRUE(unknown.status);
    EXPECT_EQ(unknown.out, "");
    EXPECT_TRUE(unknown.err.starts_with("Unknown help topic [`context` `bogus`]\nUsage:\n  demo"));

    // Topic words are shown in backquotes; one that contains a backquote itself is put in double
    // quotes instead.
    auto odd = RunTree(*root, {"help", "a`b"});
    EXPECT_TRUE(odd.err.starts_with("Unknown help topic [\"a`b\"]\n"));
}

// A second addDefaults must find what the first one added. Children are counted by name, since a
// repeat would show up as another child with the same name.
TEST(Help, DefaultsAreAddedOnce) {
    auto root = QuietDemoTree();
    root->addDefaults();
    root->addDefaults();
    int helps = 0, completions = 0, entries = 0;
    for (const auto& child : root->commands()) {
        helps += child->name() == "help";
        completions += child->name() == "completion";
        entries += child->name() == "__complete";
    }
    EXPECT_EQ(helps, 1);
    EXPECT_EQ(completions, 1);
    EXPECT_EQ(entries, 1);
    EXPECT_TRUE(root->findChild("help")->isHelpCommand());
    EXPECT_TRUE(root->findChild("__complete")->hidden);
}

// When the program already uses h as a shorthand, the framework's help flag goes without one but
// still answers to `--help`.
TEST(Help, AHelpFlagOfTheProgramIsKept) {
    auto root = QuietDemoTree();
    root->persistentFlags().addBool("hard", 'h', false, "uses the h");
    auto run = RunTree(*root, {"version", "--help"});
    ASSERT_TRUE(run.status);
    // The two rows have different padding because they belong to separate flag sections, each with
    // its own column. `--hard` is followed by 12 spaces to line up with `--output string`, while
    // `--help` stands alone in its section.
    EXPECT_THAT(run.out, ::testing::HasSubstr("      --help   help for version\n"));
    EXPECT_THAT(run.out, ::testing::HasSubstr("  -h, --hard            uses the h\n"));
}

}  // namespace
}  // namespace shelvora::cli
