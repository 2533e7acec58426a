/*
 * Runs the demo tree's `__complete` and `__completeNoDesc` commands in process and compares the
 * whole reply: one candidate per line, a tab before its description if it has one, then a last
 * line of a colon and a number. In the table that number is 4 beside lists of candidates and
 * unknown words, 0 where file names may follow, and 1 for a flag value that does not parse. The
 * other tests look at the generated shell scripts, which carry the program's name and call these
 * same entries.
 */
#include "cli/completion.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "cli/harness.hpp"

namespace shelvora::cli {
namespace {

using testing::QuietDemoTree;
using testing::RunTree;

// The last of `words` is the one being completed, so an empty string stands for a cursor after a
// space. The run has to succeed even for bad input: a flag value that does not parse shows up in
// the reply, not in the status.
std::string complete(const Args& words) {
    auto root = QuietDemoTree();
    Args args = {"__complete"};
    args.insert(args.end(), words.begin(), words.end());
    auto run = RunTree(*root, args);
    EXPECT_TRUE(run.status) << run.errorText();
    return run.out;
}

// Sub-commands come back sorted, although the tree adds version before context, while validArgs
// keep their declared order: types, years, languages. Once `years` is given, aggregate has nothing
// more to offer and the reply is just `:0`.
TEST(CompleteEntry, OffersCommandsFlagsAndValidArgs) {
    struct Case {
        Args words;
        std::string want;
    } cases[] = {
        {{""},
         "completion\tGenerate the autocompletion script for the specified shell\n"
         "context\tManage contexts\nhelp\tHelp about any command\n"
         "publications\tManage publications\nversion\tPrint version\n:4\n"},
        {{"c"},
         "completion\tGenerate the autocompletion script for the specified shell\n"
         "context\tManage contexts\n:4\n"},
        {{"ctx", "l"}, "list\tList contexts\n:4\n"},
        {{"-o", "json", "context", ""},
         "list\tList contexts\nset\tCreate or update a context\n"
         "use\tSwitch the current context\n:4\n"},
        {{"zzz"}, ":4\n"},
        {{"version", ""}, ":0\n"},
        {{"pubs", "aggregate", ""}, "types\tby publication type\nyears\nlanguages\n:4\n"},
        {{"pubs", "aggregate", "y"}, "years\n:4\n"},
        {{"pubs", "aggregate", "years", ""}, ":0\n"},
        {{"pubs", "list", "--p"}, "--page\tpage number\n:4\n"},
        {{"pubs", "list", "-"},
         "--all\tfetch every page\n-a\tfetch every page\n"
         "--filter\textra key=value filter (repeatable)\n"
         "--help\thelp for list\n-h\thelp for list\n"
         "--output\toutput format: table|json\n-o\toutput format: table|json\n"
         "--page\tpage number\n--query\tfull-text query\n-q\tfull-text query\n"
         "--verbose\tenable verbose logging\n:4\n"},
        // Flags already given are not offered again, repeatable ones are.
        {{"pubs", "list", "--page", "2", "--filter", "a=1", "--"},
         "--all\tfetch every page\n--filter\textra key=value filter (repeatable)\n"
         "--help\thelp for list\n--output\toutput format: table|json\n"
         "--query\tfull-text query\n--verbose\tenable verbose logging\n:4\n"},
        // The value of a flag: nothing to offer, file names allowed.
        {{"context", "list", "-o", ""}, ":0\n"},
        {{"context", "list", "--output=j"}, ":0\n"},
        {{"context", "set", "--", "-"}, ":0\n"},
        {{"secr"}, ":4\n"},
        {{"help", "ctx", "s"}, "set\tCreate or update a context\n:4\n"},
        {{"help", "c"},
         "completion\tGenerate the autocompletion script for the specified shell\n"
         "context\tManage contexts\n:4\n"},
        {{"help", "nope", ""}, ":4\n"},
        {{"pubs", "list", "--page=x", ""}, ":1\n"},
    };
    // complete() builds a new tree for each row, so flags parsed in one row cannot affect the
    // next.
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.words));
        EXPECT_EQ(complete(c.words), c.want);
    }
}

TEST(CompleteEntry, NoDescVariantPrintsNamesOnly) {
    auto root = QuietDemoTree();
    auto run = RunTree(*root, {"__completeNoDesc", "context", ""});
    EXPECT_EQ(run.out, "list\nset\nuse\n:4\n");
    // With no word at all the entry answers as it would for one empty word at the root.
    run = RunTree(*root, {"__completeNoDesc"});
    EXPECT_EQ(run.out, "completion\ncontext\nhelp\npublications\nversion\n:4\n");
}

TEST(CompletionCommand, PrintsScriptsForTheRootName) {
    auto root = QuietDemoTree();
    auto bash = RunTree(*root, {"completion", "bash"});
    ASSERT_TRUE(bash.status);
    // `-o default` tells bash to fall back to its own file name completion when the function
    // yields no match.
    EXPECT_THAT(bash.out,
                ::testing::HasSubstr("complete -o default -F __demo_bash_complete demo\n"));
    // Bash's reply array has no place for descriptions, so the script uses the bare entry without
    // being given `--no-descriptions`.
    EXPECT_THAT(bash.out, ::testing::HasSubstr("__completeNoDesc"));

    auto zsh = RunTree(*root, {"completion", "zsh"});
    EXPECT_TRUE(zsh.out.starts_with("#compdef demo\n"));
    // The space after `__complete` matters: without it the text would also match inside
    // `__completeNoDesc`.
    EXPECT_THAT(zsh.out, ::testing::HasSubstr("\"${words[1]}\" __complete "));
    auto zshBare = RunTree(*root, {"completion", "zsh", "--no-descriptions"});
    EXPECT_THAT(zshBare.out, ::testing::HasSubstr("\"${words[1]}\" __completeNoDesc "));

    auto fish = RunTree(*root, {"completion", "fish"});
    EXPECT_THAT(fish.out, ::testing::HasSubstr("complete -c demo -n __demo_fish_ready"));

    EXPECT_EQ(RunTree(*root, {"completion", "bash", "x"}).errorText(),
              "unknown command \"x\" for \"demo completion bash\"");
    // Each of the three names is two letter edits away from tcsh; for bash, t becomes b and c
    // becomes a.
    EXPECT_EQ(RunTree(*root, {"completion", "tcsh"}).errorText(),
              "unknown command \"tcsh\" for \"demo completion\"\n\nDid you mean "
              "this?\n\tbash\n\tfish\n\tzsh");
    EXPECT_TRUE(RunTree(*root, {"completion"})
                    .out.starts_with(
                        "Generate the autocompletion script for demo for the specified shell.\n"));
}

// Dashes and dots turn into underscores in the function name, so my-app.v2 gives
// `__my_app_v2_bash_complete`. The name registered for completion stays unchanged, because that is
// what the user types.
TEST(CompletionScript, NamesWithDashesMakeValidFunctionNames) {
    std::string script = CompletionScript(Shell::Bash, "my-app.v2", false);
    EXPECT_THAT(script, ::testing::HasSubstr("__my_app_v2_bash_complete() {"));
    EXPECT_THAT(script, ::testing::HasSubstr("-F __my_app_v2_bash_complete my-app.v2\n"));
}

}  // namespace
}  // namespace shelvora::cli
