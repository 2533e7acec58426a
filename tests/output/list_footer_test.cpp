#include <gtest/gtest.h>

#include <sstream>

#include "output/list_writer.hpp"

namespace shelvora::output {
namespace {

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
        {"nothing, interrupted wins over capped",
         0,
         {.All = true, .Capped = true, .Interrupted = true},
         "… interrupted (no publications rendered)"},
        {"nothing within the search window",
         0,
         {.Page = 401, .Capped = true},
         "No results within the 10,000-result search window — narrow your query, or run 'list' "
         "without filters for the full catalogue."},
        {"nothing found", 0, {.Browse = true, .Total = 0, .Page = 1}, "No publications found."},
        {"interrupted wins over every page line",
         40,
         {.All = true, .Browse = true, .Total = 243, .Page = 1, .Pages = 10, .Interrupted = true},
         "… interrupted after 40 publications"},
        {"all pages, browse",
         243,
         {.All = true, .Browse = true, .Total = 243, .Page = 1, .Pages = 3},
         "243 publications"},
        {"all pages, search", 1, {.All = true, .Page = 1}, "1 publication shown"},
        {"all pages, search, window reached",
         10000,
         {.All = true, .Page = 1, .HasNext = true, .Capped = true},
         "10000 publications shown" + cappedNotice},
        {"one browse page with a total",
         25,
         {.Browse = true, .Total = 243, .Page = 1, .Pages = 10, .HasNext = true},
         "page 1 of 10 (243 total)"},
        {"one browse page without a total",
         25,
         {.Browse = true, .Page = 2, .HasNext = true},
         "page 2"},
        {"one search page with more to come", 25, {.Page = 3, .HasNext = true}, "page 3 · [next]"},
        {"last search page", 7, {.Page = 3}, "page 3"},
        {"search page at the window: no next hint",
         25,
         {.Page = 400, .HasNext = true, .Capped = true},
         "page 400" + cappedNotice},
    };
    for (const auto& c : cases) {
        std::ostringstream out;
        ASSERT_TRUE(renderFooter(out, c.count, "publication", "publications", c.footer)) << c.name;
        EXPECT_EQ(out.str(), c.line + "\n") << c.name;
    }
}

TEST(RenderFooter, EmptyNounsFallBackToRecords) {
    EXPECT_EQ(footerLine(1, "", "", {.All = true, .Browse = true}), "1 record");
    EXPECT_EQ(footerLine(2, "", "", {.All = true, .Browse = true}), "2 records");
    EXPECT_EQ(footerLine(0, "", "", {}), "No records found.");
    EXPECT_EQ(footerLine(1, "hard copy", "hard copies", {.All = true}), "1 hard copy shown");
}

}  // namespace
}  // namespace shelvora::output
