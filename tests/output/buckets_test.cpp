/*
 * Compares the complete text that BucketView writes for JSON bucket records, so column padding,
 * name cutting and footer wording are all fixed. render passes one page of records and then a
 * footer through a new view; the test for bad records calls WritePage itself to see the error.
 */
#include "output/buckets.hpp"

#include <gtest/gtest.h>

#include <sstream>

#include "output/footer_fixture.hpp"

namespace shelvora::output {
namespace {

using testing::footerOf;

ViewOpts widthOnly(int width) {
    ViewOpts opts;
    opts.Width = width;
    return opts;
}

// The total of 2 is set here and not counted from the rows, so it suits pages of two records.
const ListFooter onePage = footerOf("browse", 1, 1, 2);

std::string render(const std::vector<std::string>& buckets, int width = 80,
                   const ListFooter& footer = onePage) {
    std::ostringstream out;
    BucketView view(out, "language", widthOnly(width));
    auto st = view.WritePage(buckets);
    // EXPECT and not ASSERT, because a fatal assertion cannot be used in a function that returns a
    // value.
    EXPECT_TRUE(st) << st.error().text();
    st = view.Finish(footer);
    EXPECT_TRUE(st) << st.error().text();
    return out.str();
}

// Counts align right under a heading of five characters. 123456 needs six, which pushes COUNT one
// place to the right, while 9999 fits within the five. A null or absent name shows as (none).
TEST(BucketView, CountColumnFitsTheLargestCount) {
    EXPECT_EQ(render({R"({"name":"en","doc_count":7})", R"({"name":null,"doc_count":123456})"}),
              "LANGUAGE   COUNT\n"
              "en             7\n"
              "(none)    123456\n"
              "page 1 of 1 (2 total)\n");
    EXPECT_EQ(render({R"({"name":"de","doc_count":9999})", R"({"doc_count":12})"}),
              "LANGUAGE  COUNT\n"
              "de         9999\n"
              "(none)       12\n"
              "page 1 of 1 (2 total)\n");
}

// The 13 are 20 less the gap of 2 and the count column of 5. The long name keeps 12 characters and
// the ellipsis takes the last. The bidi override disappears, the line break becomes a space, and a
// blank name counts as none.
TEST(BucketView, NamesAreRenderedSanitisedAndCutToTheView) {
    // Width 20 leaves 13 characters for a name.
    EXPECT_EQ(render({R"({"name":2019,"doc_count":1})", R"({"name":"  ","doc_count":2})",
                      R"({"name":"a\u202eb\nc","doc_count":3})",
                      R"({"name":"Ünïcödé name that is long","doc_count":4})"},
                     20, footerOf("all browse")),
              "LANGUAGE       COUNT\n"
              "2019               1\n"
              "(none)             2\n"
              "ab c               3\n"
              "Ünïcödé name…      4\n"
              "4 language aggregations\n");
}

// With no rows the heading is left out too, and one bucket takes the singular.
TEST(BucketView, NoBucketsGivesTheAggregationFooter) {
    EXPECT_EQ(render({}), "No language aggregations found.\n");
    EXPECT_EQ(render({}, 80, footerOf("interrupted")),
              "… interrupted (no language aggregations rendered)\n");
    EXPECT_EQ(render({R"({"name":"fr","doc_count":1})"}, 80, footerOf("all browse")),
              "LANGUAGE  COUNT\nfr            1\n1 language aggregation\n");
}

// An array, a count given as a string, a fractional count and cut-off JSON all fail in WritePage,
// before any footer.
TEST(BucketView, RecordsThatAreNotBucketsFail) {
    for (const std::string raw :
         {"[1]", R"({"name":"x","doc_count":"3"})", R"({"name":"x","doc_count":1.5})", "{"}) {
        std::ostringstream out;
        BucketView view(out, "language", ViewOpts{});
        auto st = view.WritePage(std::vector<std::string>{raw});
        ASSERT_FALSE(st) << raw;
        EXPECT_TRUE(st.error().text().starts_with("render bucket: ")) << st.error().text();
    }
}

}  // namespace
}  // namespace shelvora::output
