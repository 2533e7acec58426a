#include <gtest/gtest.h>

#include "cli/builtin.hpp"
#include "cli/harness.hpp"

namespace shelvora::cli {
namespace {

using testing::BuildDeferredDemoTree;
using testing::QuietDemoTree;
using testing::RunTree;

std::unique_ptr<Command> quietDeferredTree(int& groupsBuilt) {
    auto root = BuildDeferredDemoTree(groupsBuilt);
    root->silenceErrors = true;
    root->silenceUsage = true;
    return root;
}

// Whatever a run looks at, a tree whose groups are filled on demand answers exactly as the
// tree built in full, and builds no group the run did not look into. The demo's groups cannot
// run themselves, so a listing that shows only available commands has to build them to see
// whether they offer any.
TEST(DeferredCommands, AnswerAsTheFullTreeAndBuildOnlyWhatTheRunLooksInto) {
    struct Case {
        Args args;
        int groupsBuilt;
    } cases[] = {
        {{"version"}, 0},
        {{"--help"}, 2},
        {{"help"}, 2},
        {{"completion", "bash"}, 0},
        {{"__complete", ""}, 2},
        {{"__complete", "p"}, 2},
        {{"pubz"}, 2},
        {{"books"}, 2},
        {{"context"}, 1},
        {{"ctx", "list"}, 1},
        {{"context", "set", "-h"}, 1},
        {{"context", "set", "--host", "h", "prod"}, 1},
        {{"context", "nope"}, 1},
        {{"help", "publications", "list"}, 1},
        {{"__complete", "publications", ""}, 1},
        {{"__complete", "publications", "aggregate", ""}, 1},
        {{"pubs", "list", "--page", "2", "-q", "x"}, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        auto full = QuietDemoTree();
        int groupsBuilt = 0;
        auto deferred = quietDeferredTree(groupsBuilt);
        auto want = RunTree(*full, c.args);
        auto got = RunTree(*deferred, c.args);
        EXPECT_EQ(got.out, want.out);
        EXPECT_EQ(got.err, want.err);
        EXPECT_EQ(got.errorText(), want.errorText());
        ASSERT_NE(got.command, nullptr);
        EXPECT_EQ(got.command->commandPath(), want.command->commandPath());
        EXPECT_EQ(groupsBuilt, c.groupsBuilt);
    }
}

TEST(DeferredCommands, AGroupIsBuiltOnceAcrossRuns) {
    int groupsBuilt = 0;
    auto root = quietDeferredTree(groupsBuilt);
    ASSERT_TRUE(RunTree(*root, {"context", "list"}).status);
    ASSERT_TRUE(RunTree(*root, {"context", "use", "prod"}).status);
    EXPECT_EQ(groupsBuilt, 1);
}

}  // namespace
}  // namespace shelvora::cli
