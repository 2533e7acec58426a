/*
 * Checks when "publications list" draws a status line on standard error. The program runs as a
 * child process whose standard error is either a terminal or a pipe, and the captured bytes are
 * inspected after it ends. Progress needs both a terminal there and a walk with --all.
 */
#include <gmock/gmock.h>

#include <algorithm>

#include "e2e_catalogue/catalogue_fixture.hpp"

namespace shelvora::testing {
namespace {

using ::testing::HasSubstr;

// Carriage return goes back to the first column and the escape sequence erases to the end of the
// line, so the text vanishes without a new line.
constexpr std::string_view kClearLine = "\r\x1b[K";

std::size_t LineCount(const std::string& text) {
    return static_cast<std::size_t>(std::ranges::count(text, '\n'));
}

// Records go to a pipe while standard error is a terminal: a status line counts them there
// and is gone by the end, and the records themselves are untouched.
TEST_F(CatalogueE2E, ListAllShowsProgressOnATerminalsStandardError) {
    for (std::string format : {"json", "table"}) {
        SCOPED_TRACE(format);
        ChildProcess cli(ShelvoraBinary(), {"publications", "list", "--all", "-o", format}, env(),
                         100, false, true);
        auto r = cli.finish();
        ASSERT_EQ(r.exitCode, 0) << r.err;
        EXPECT_THAT(r.err, HasSubstr("of 1200 publications ("));
        EXPECT_TRUE(r.err.starts_with(kClearLine)) << r.err;
        EXPECT_TRUE(r.err.ends_with(kClearLine)) << r.err;
        // The status line is redrawn in place; a newline would leave an old count behind on the
        // screen.
        EXPECT_EQ(LineCount(r.err), 0u) << r.err;
        // Only JSON prints one line per record, so lines count records there alone.
        if (format == "json") {
            EXPECT_EQ(LineCount(r.out), 1200u);
        }
    }
}

TEST_F(CatalogueE2E, ListShowsNoProgressWhereNobodyWatchesOrForOnePage) {
    struct Case {
        std::vector<std::string> args;
        bool errTerminal;
    };
    // Each case lacks one condition: the first has no terminal, the second fetches a single page.
    const std::vector<Case> cases = {
        {{"publications", "list", "--all", "-o", "json"}, false},
        {{"publications", "list", "-o", "json"}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        ChildProcess cli(ShelvoraBinary(), c.args, env(), c.errTerminal ? 100 : 0, false,
                         c.errTerminal);
        auto r = cli.finish();
        ASSERT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(r.err, "");
    }
}

}  // namespace
}  // namespace shelvora::testing
