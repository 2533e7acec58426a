/*
 * Checks flags that write straight into the fields of an options struct. boundTree hands the flag
 * sets pointers into a listOptions, RunTree parses a command line, and the tests read the fields
 * afterwards. The struct therefore has to outlive the tree, and one struct and tree can serve
 * several runs because a run starts from the defaults.
 */
#include <gtest/gtest.h>

#include "cli/harness.hpp"

namespace shelvora::cli {
namespace {

using testing::RunTree;

struct listOptions {
    // Given keeps the value together with whether the flag was on the command line, which tells an
    // explicit default from an absent flag; plain fields keep the value alone.
    Given<std::string> query;
    Given<std::int64_t> page;
    Given<bool> all;
    std::string sort;
    bool verbose = false;
    std::int64_t limit = 0;
    std::vector<std::string> filters;
};

// A root with one bound persistent flag and a `list` whose flags are bound to `opts`.
std::unique_ptr<Command> boundTree(listOptions& opts) {
    auto root = std::make_unique<Command>();
    root->use = "demo";
    root->silenceErrors = true;
    root->silenceUsage = true;
    root->persistentFlags().addBool(&opts.verbose, "verbose", '\0', false, "verbose");
    auto list = std::make_unique<Command>();
    list->use = "list";
    list->args = NoArgs();
    list->run = [](Command&, const Args&) -> core::Status { return {}; };
    auto& flags = list->flags();
    flags.addString(&opts.query, "query", 'q', "", "query");
    flags.addInt(&opts.page, "page", '\0', 1, "page");
    flags.addBool(&opts.all, "all", 'a', false, "all");
    flags.addString(&opts.sort, "sort", '\0', "title", "sort");
    flags.addInt(&opts.limit, "limit", '\0', 25, "limit");
    flags.addStringArray(&opts.filters, "filter", '\0', {"default=1"}, "filter");
    root->addCommand(std::move(list));
    return root;
}

TEST(BoundFlags, ParsedValuesAndTheGivenFactReachTheOptions) {
    listOptions opts;
    auto root = boundTree(opts);
    // --page 1 repeats the default and -q gets an empty string, so only the given mark can show
    // that they were passed. A bool takes its value after an equals sign, as in --all=false.
    ASSERT_TRUE(
        RunTree(*root, {"list", "-q", "", "--page", "1", "--all=false", "--sort", "year", "--limit",
                        "7", "--filter", "a=1,b", "--filter", "c=2", "--verbose"})
            .status);
    // Given even where the value equals the default or is empty.
    EXPECT_TRUE(opts.query.given);
    EXPECT_EQ(opts.query.value, "");
    EXPECT_TRUE(opts.page.given);
    EXPECT_EQ(opts.page.value, 1);
    EXPECT_TRUE(opts.all.given);
    EXPECT_FALSE(opts.all.value);
    EXPECT_EQ(opts.sort, "year");
    EXPECT_EQ(opts.limit, 7);
    // The first occurrence replaces the default; commas never split an entry.
    EXPECT_EQ(opts.filters, (std::vector<std::string>{"a=1,b", "c=2"}));
    EXPECT_TRUE(opts.verbose);
}

TEST(BoundFlags, ALaterRunStartsFromTheDefaultsAgain) {
    listOptions opts;
    auto root = boundTree(opts);
    ASSERT_TRUE(RunTree(*root, {"list", "-q", "x", "--page", "3", "-a", "--filter", "k=v", "--sort",
                                "year", "--verbose"})
                    .status);
    // The same struct still holds the first run's values, so this run has to put back each
    // default, including the one-entry filter list.
    ASSERT_TRUE(RunTree(*root, {"list"}).status);
    EXPECT_FALSE(opts.query.given);
    EXPECT_EQ(opts.query.value, "");
    EXPECT_FALSE(opts.page.given);
    EXPECT_EQ(opts.page.value, 1);
    EXPECT_FALSE(opts.all.given);
    EXPECT_FALSE(opts.all.value);
    EXPECT_EQ(opts.sort, "title");
    EXPECT_EQ(opts.filters, std::vector<std::string>{"default=1"});
    EXPECT_FALSE(opts.verbose);
}

TEST(BoundFlags, AnUnparsableValueLeavesTheOptionUntouched) {
    listOptions opts;
    auto root = boundTree(opts);
    auto run = RunTree(*root, {"list", "--page", "abc"});
    EXPECT_FALSE(run.status);
    // 1 is the registered default, so the failed parse of abc left neither a value nor the given
    // mark.
    EXPECT_EQ(opts.page.value, 1);
    EXPECT_FALSE(opts.page.given);
}

}  // namespace
}  // namespace shelvora::cli
