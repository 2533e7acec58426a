/*
 * Checks the line of text that closes a listing. One table runs renderFooter through a string
 * stream for combinations of record count and ListFooter, and a second test calls footerLine
 * directly for the noun fallback. Footers are built by footerOf from a string of flag words plus
 * optional numbers, which the expected texts show to be page, page count and total. The table also
 * fixes which state wins when several flags are set at once.
 */
#include <gtest/gtest.h>

#include <sstream>

#include "output/footer_fixture.hpp"

#include "output/list_writer.hpp"

namespace shelvora::output {
namespace {

using testing::footerOf;

// Suffix for lines that already count records or name a page; a capped listing with a count of 0
// gets a sentence of its own instead.
const std::string cappedNotice =
    " · results may be capped at the 10,000-result search limit — narrow your query, or run "
    "'list' without filters for the full catalogue";

struct FooterCase {
    const char* name;
    std::int64_t count;
    ListFooter footer;
    std::string line;
};

TEST(RenderFooter, EveryCase) {
    const FooterCase cases[] = {
        {"nothing, interrupted wins over capped", 0, footerOf("all capped interrupted"),
         "… interrupted (no publications rendered)"},
        {"nothing within the search window", 0, footerOf("capped", 401),
         "No results within the 10,000-result search window — narrow your query, or run 'list' "
         "without filters for the full catalogue."},
        {"nothing found", 0, footerOf("browse", 1, 0, 0), "No publications found."},
        {"interrupted wins over every page line", 40,
         footerOf("all browse interrupted", 1, 10, 243), "… interrupted after 40 publications"},
        {"all pages, browse", 243, footerOf("all browse", 1, 3, 243), "243 publications"},
        {"all pages, search", 1, footerOf("all"), "1 publication shown"},
        {"all pages, search, window reached", 10000, footerOf("all next capped"),
         "10000 publications shown" + cappedNotice},
        {"one browse page with a total", 25, footerOf("browse next", 1, 10, 243),
         "page 1 of 10 (243 total)"},
        {"one browse page without a total", 25, footerOf("browse next", 2), "page 2"},
        {"one search page with more to come", 25, footerOf("next", 3), "page 3 · [next]"},
        {"last search page", 7, footerOf("", 3), "page 3"},
        {"search page at the window: no next hint", 25, footerOf("next capped", 400),
         "page 400" + cappedNotice},
    };
    for (const auto& c : cases) {
        std::ostringstream out;
        ASSERT_TRUE(renderFooter(out, c.count, "publication", "publications", c.footer)) << c.name;
        // renderFooter ends its line with a newline, while footerLine below returns the bare text.
        EXPECT_EQ(out.str(), c.line + "\n") << c.name;
    }
}

// The fallback still follows the count: 1 gives "record", 2 and 0 give "records".
TEST(RenderFooter, EmptyNounsFallBackToRecords) {
    EXPECT_EQ(footerLine(1, "", "", footerOf("all browse")), "1 record");
    EXPECT_EQ(footerLine(2, "", "", footerOf("all browse")), "2 records");
    EXPECT_EQ(footerLine(0, "", "", {}), "No records found.");
    EXPECT_EQ(footerLine(1, "hard copy", "hard copies", footerOf("all")), "1 hard copy shown");
}

}  // namespace
}  // namespace shelvora::output
