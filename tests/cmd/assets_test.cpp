/*
 * Runs the assets commands against scripted HTTP replies and checks what reaches standard output,
 * standard error and the exit code. One test feeds asset records to the detail view and looks for
 * formatted sizes, page counts and terminal links; the other checks which subcommands exist and
 * how a deletion is reported.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "resource_fixture.hpp"

namespace shelvora::testing {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

using AssetsCmdTest = ResourceCmdTest;

// OSC 8 form of a terminal link: the first sequence opens the link with its URL, and the second,
// with an empty URL, closes it after the label.
std::string hyperlink(const std::string& url, const std::string& label) {
    return "\x1b]8;;" + url + "\x1b\\" + label + "\x1b]8;;\x1b\\";
}

TEST_F(AssetsCmdTest, DetailShowsSizePagesAndLabelledFileLinks) {
    harness.env().set("FORCE_HYPERLINKS", "1");
    struct Case {
        std::string record;
        std::vector<std::string> want;
        std::vector<std::string> absent;
    };
    // 1536 / 1024 gives 1.5 KB, a page count of 0 drops the Pages row, and a record without a
    // filename labels its link File.
    const std::vector<Case> cases = {
        {R"({"id":1,"size":1536,"pages_count":0,"url":"https://s/a.pdf"})",
         {"1.5 KB", hyperlink("https://s/a.pdf", "File")},
         {"Pages"}},
        {R"({"id":1,"pages_count":12,"filename":"a.pdf","url":"https://s/a.pdf",
             "preview_url":"https://s/p.png","thumb_url":"https://s/t.png"})",
         // Labels pad to the widest one present, "Thumbnail URL", plus two.
         {"Pages" + std::string(10, ' ') + "12\n", hyperlink("https://s/a.pdf", "a.pdf"),
          hyperlink("https://s/p.png", "Preview"), hyperlink("https://s/t.png", "Thumbnail")},
         {}},
    };
    for (const auto& c : cases) {
        stub->on("GET", "/api/v3/assets/1").reply(200, c.record);
        auto result = run({"assets", "get", "1"});
        ASSERT_EQ(result.exitCode, 0) << result.err;
        for (const auto& text : c.want)
            EXPECT_THAT(result.out, HasSubstr(text));
        for (const auto& text : c.absent)
            EXPECT_THAT(result.out, Not(HasSubstr(text)));
    }
}

TEST_F(AssetsCmdTest, AssetsAreNeitherCreatedNorListedDirectly) {
    // Held as std::string so that the expected message can be joined with +.
    for (const std::string sub : {"create", "list"}) {
        auto result = run({"assets", sub});
        EXPECT_EQ(result.exitCode, 2) << sub;
        EXPECT_TRUE(result.err.starts_with("shelvora: unknown command \"" + sub +
                                           "\" for \"shelvora assets\""))
            << result.err;
    }
    stub->on("DELETE", "/api/v3/assets/4").reply(204);
    auto deleted = run({"assets", "delete", "4", "--yes"});
    EXPECT_EQ(deleted.exitCode, 0) << deleted.err;
    EXPECT_EQ(deleted.err, "Deleted asset #4\n");
}

}  // namespace
}  // namespace shelvora::testing
