/*
 * Renders the demo tree with ManPages and checks which pages come out and what roff text they
 * hold. Tests change the tree first, render it once, then pick pages by file name with pageNamed,
 * where a null result means that the command has no page.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>

#include "cli/command.hpp"
#include "cli/harness.hpp"
#include "cli/man.hpp"

namespace shelvora::cli {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using testing::QuietDemoTree;

// The result points into `pages`, so the vector has to stay alive and unchanged while it is used.
const ManPage* pageNamed(const std::vector<ManPage>& pages, std::string_view name) {
    auto it = std::ranges::find(pages, name, &ManPage::fileName);
    return it == pages.end() ? nullptr : &*it;
}

// A file name is the command path with dashes for spaces plus `.1`, so `demo context set` becomes
// demo-context-set.1. Pages for `completion bash` exist without any run before, while a command
// marked hidden and the help command get none.
TEST(ManPages, OnePerAvailableCommandNamedAfterItsPath) {
    auto root = QuietDemoTree();
    root->findChild("context")->findChild("list")->hidden = true;
    auto pages = ManPages(*root, "demo 1.0");
    for (const char* name : {"demo.1", "demo-context.1", "demo-context-set.1",
                             "demo-publications-list.1", "demo-completion-bash.1"}) {
        EXPECT_NE(pageNamed(pages, name), nullptr) << name;
    }
    for (const char* name : {"demo-context-list.1", "demo-help.1", "demo-__complete.1"})
        EXPECT_EQ(pageNamed(pages, name), nullptr) << name;
}

// The page says what --help says: the same texts, flags (with value names and defaults) and
// examples, in roff with hyphens and backslashes escaped.
TEST(ManPages, CarryTheHelpTextsFlagsAndExamples) {
    auto root = QuietDemoTree();
    Command& list = *root->findChild("publications")->findChild("list");
    // The blank line has to become a `.PP`. The dot that starts the last line would make roff read
    // it as a request, so `\&` is expected in front of it.
    list.longHelp = "List publications page by page.\n\n.Not a request: a dot at the start.";
    list.example = "  demo pubs list --page 2\n  demo pubs list -q 'a\\b'";
    list.flags().addString("sort", 's', "title", "sort by `field`");
    list.flags().addString("secret", '\0', "", "not shown").markHidden();
    auto pages = ManPages(*root, "demo 1.0");
    const ManPage* page = pageNamed(pages, "demo-publications-list.1");
    ASSERT_NE(page, nullptr);
    const std::string& text = page->text;
    // The empty third field of `.TH` is the place for the date.
    EXPECT_TRUE(text.starts_with(
        ".TH \"DEMO\\-PUBLICATIONS\\-LIST\" \"1\" \"\" \"demo 1.0\" \"User Commands\"\n"))
        << text;
    EXPECT_THAT(text, HasSubstr(".SH NAME\ndemo\\-publications\\-list \\- "));
    EXPECT_THAT(text, HasSubstr(".SH SYNOPSIS\n\\fBdemo publications \\fRlist [flags]\n"));
    EXPECT_THAT(text, HasSubstr(".SH DESCRIPTION\nList publications page by page.\n.PP\n"
                                "\\&.Not a request: a dot at the start.\n"));
    EXPECT_THAT(text, HasSubstr(".TP\n\\fB\\-s\\fR, \\fB\\-\\-sort\\fR \\fIfield\\fR\n"
                                "sort by field (default \"title\")\n"));
    EXPECT_THAT(text, HasSubstr(".SH GLOBAL OPTIONS\n.TP\n\\fB\\-o\\fR, \\fB\\-\\-output\\fR"));
    // `.nf` and `.fi` turn line filling off and on, which keeps the examples on their own lines.
    // The backslash of `a\b` is written as `\e`, which roff prints as a backslash.
    EXPECT_THAT(text, HasSubstr(".SH EXAMPLES\n.nf\n  demo pubs list \\-\\-page 2\n"
                                "  demo pubs list \\-q 'a\\eb'\n.fi\n"));
    EXPECT_THAT(text, HasSubstr(".SH SEE ALSO\n\\fBdemo\\-publications\\fR(1)\n"));
    // Covers both the name and the row of the hidden flag, as the word may not occur anywhere on
    // the page.
    EXPECT_THAT(text, Not(HasSubstr("secret")));

    const ManPage* group = pageNamed(pages, "demo-publications.1");
    ASSERT_NE(group, nullptr);
    EXPECT_THAT(group->text, HasSubstr(".SH COMMANDS\n"));
    EXPECT_THAT(group->text, HasSubstr(".TP\n\\fBdemo\\-publications\\-list\\fR(1)\n"));
}

}  // namespace
}  // namespace shelvora::cli
