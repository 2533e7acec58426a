/*
 * Checks edit distance by itself, then the names a root command suggests for a mistyped word, then
 * the error text that carries them. The fixture builds a new tree for each test, so a test can
 * change the root's settings without touching the next one. Suggestion lists are compared in
 * order: "co" expects collections before context although context is added first.
 */
#include "cli/suggest.hpp"

#include <gtest/gtest.h>

#include "cli/command.hpp"
#include "cli/harness.hpp"

namespace shelvora::cli {
namespace {

// Distances count code points, not bytes: "caf\xc3\xa9" holds five bytes but is one substitution
// away from "cafe". Invalid bytes count one apiece, so "\xff\xfe" against "ab" gives 2.
TEST(EditDistance, CountsCodePointsIgnoringAsciiCase) {
    struct Case {
        const char* a;
        const char* b;
        std::size_t want;
    } cases[] = {
        {"", "", 0},
        {"context", "context", 0},
        {"contxt", "context", 1},
        {"CONTEXT", "context", 0},
        {"lst", "list", 1},
        {"kitten", "sitting", 3},
        {"", "abc", 3},
        {"caf\xc3\xa9", "cafe", 1},
        {"\xff\xfe", "ab", 2},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(EditDistance(c.a, c.b), c.want) << c.a << " / " << c.b;
        // Swapping the arguments must not change the distance.
        EXPECT_EQ(EditDistance(c.b, c.a), c.want) << c.b << " / " << c.a;
    }
}

class SuggestionsTest : public ::testing::Test {
  protected:
    SuggestionsTest() {
        root.use = "app";
        add("publications");
        // A suggestFor entry matches whatever its case: typing "profiles" finds "Profiles" and
        // yields context.
        add("context").suggestFor = {"ctx-legacy", "Profiles"};
        add("collections");
        add("hidden-cmd").hidden = true;
        add("contexts-old").deprecated = "gone";
        auto group = std::make_unique<Command>();
        group->use = "emptygroup";  // not runnable, no available sub-commands
        root.addCommand(std::move(group));
        root.addDefaults();  // brings the help command, never suggested
    }
    Command& add(const char* name) {
        auto cmd = std::make_unique<Command>();
        cmd->use = name;
        cmd->run = [](Command&, const Args&) -> core::Status { return {}; };
        return root.addCommand(std::move(cmd));
    }
    Command root;
};

// "pub" is nine insertions away from "publications", so it can match only as a prefix.
TEST_F(SuggestionsTest, FollowsDistancePrefixAndExtraWords) {
    struct Case {
        const char* typed;
        std::vector<std::string> want;
    } cases[] = {
        {"contxt", {"context"}},
        {"CONTEX", {"context"}},
        {"pub", {"publications"}},
        {"PUB", {"publications"}},
        {"co", {"collections", "completion", "context"}},
        {"profiles", {"context"}},
        {"ctx-legacy", {"context"}},
        {"hlp", {}},
        {"hidden", {}},
        {"contexts-ol", {}},
        {"emptygrou", {}},
        {"zzzzzz", {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(root.suggestionsFor(c.typed), c.want) << c.typed;
}

TEST_F(SuggestionsTest, DistanceIsConfigurable) {
    // One insertion and two substitutions separate "cntxet" from "context". That distance of 3 is
    // beyond the default limit and matches once the limit is 3.
    EXPECT_TRUE(root.suggestionsFor("cntxet").empty());
    root.suggestionsMinimumDistance = 3;
    EXPECT_EQ(root.suggestionsFor("cntxet"), std::vector<std::string>{"context"});
}

TEST_F(SuggestionsTest, UnknownCommandTextCarriesTheSuffix) {
    EXPECT_EQ(UnknownCommandError(root, "contxt").text(),
              "unknown command \"contxt\" for \"app\"\n\nDid you mean this?\n\tcontext");
    EXPECT_EQ(UnknownCommandError(root, "co").text(),
              "unknown command \"co\" for \"app\"\n\nDid you mean "
              "this?\n\tcollections\n\tcompletion\n\tcontext");
    // The newline is shown escaped, and without a match no suffix follows.
    EXPECT_EQ(UnknownCommandError(root, "bogus\n").text(),
              "unknown command \"bogus\\n\" for \"app\"");
    EXPECT_EQ(SuggestionSuffix({}), "");
}

}  // namespace
}  // namespace shelvora::cli
