#include "pager/raw_json.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace shelvora::pager {
namespace {

TEST(ScanArray, KeepsEveryElementByteForByte) {
    const std::string body =
        " [ {\"id\":1,\"t\":\"a\\u00e9\\\"\"} ,\n 1.50e+3,\"x\" , [ ] ,null,{\"n\":{\"m\":[1,2]}} "
        "] ";
    auto elements = ScanArray(body);
    ASSERT_TRUE(elements) << elements.error().text();
    std::vector<std::string> got(elements->begin(), elements->end());
    EXPECT_EQ(got, (std::vector<std::string>{"{\"id\":1,\"t\":\"a\\u00e9\\\"\"}", "1.50e+3",
                                             "\"x\"", "[ ]", "null", "{\"n\":{\"m\":[1,2]}}"}));
}

TEST(ScanArray, PassesInvalidUtf8InsideStringsThrough) {
    const std::string body = "[\"\xff\xfe\"]";
    auto elements = ScanArray(body);
    ASSERT_TRUE(elements);
    EXPECT_EQ((*elements)[0], "\"\xff\xfe\"");
}

TEST(ScanArray, RefusesMalformedInput) {
    const std::vector<std::string> bad = {
        "",           "[",          "[1,]",        "[1 2]",        "{\"a\":1}",  "[01]",
        "[1.]",       "[-]",        "[tru]",       "[\"a]",        "[\"\\x\"]",  "[\"\\u12g4\"]",
        "[1] x",      "[{1:2}]",    "[{\"a\" 1}]", "[{\"a\":1,}]", "[\"a\tb\"]", "[1]]",
        "[[[[[[[[]]", "\"string\"",
    };
    for (const auto& body : bad) {
        EXPECT_FALSE(ScanArray(body)) << body;
    }
}

TEST(ScanArray, NamesTheKindItFoundAndWhereSyntaxBroke) {
    EXPECT_EQ(ScanArray("{\"a\":1}").error().text(), "expected a JSON array, found an object");
    EXPECT_EQ(ScanArray("[1,]").error().text(),
              "invalid character ']' looking for beginning of value");
    EXPECT_EQ(ScanArray("[1,").error().text(), "unexpected end of JSON input");
}

TEST(ScanArray, SurvivesDeepNestingAndRefusesAbsurdDepth) {
    std::string deep(9000, '[');
    deep += std::string(9000, ']');
    EXPECT_TRUE(ScanArray(deep));
    std::string tooDeep(20000, '[');
    tooDeep += std::string(20000, ']');
    auto result = ScanArray(tooDeep);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().text(), "exceeded max depth of 10000 nested values");
}

// Whether a quote ends a string depends on the parity of the backslashes before it.
TEST(ScanArray, EndsStringsOnlyAtUnescapedQuotes) {
    const std::vector<std::string> strings = {
        R"("\\")",     R"("\"")",      R"("a\\\"b")", R"("\\\\")",
        R"("\\\"\\")", R"("x\"y\"z")", R"("]\",[")",  R"("")",
    };
    for (const std::string& element : strings) {
        const std::string body = "[" + element + ",{\"k\\\"\":" + element + "},1]";
        auto elements = ScanArray(body);
        ASSERT_TRUE(elements) << body;
        std::vector<std::string> got(elements->begin(), elements->end());
        EXPECT_EQ(got, (std::vector<std::string>{element, "{\"k\\\"\":" + element + "}", "1"}))
            << body;
    }
}

TEST(SplitValidArray, SplitsAMemberValueLikeScanArrayAndChecksItsKind) {
    const std::string member = "[ {\"t\":\"a\\\\\"} ,\n\"\\\"\" , [ ] ]";
    auto split = SplitValidArray(member);
    auto scanned = ScanArray(member);
    ASSERT_TRUE(split);
    ASSERT_TRUE(scanned);
    EXPECT_EQ(*split, *scanned);
    EXPECT_EQ(split->size(), 3u);
    EXPECT_EQ(SplitValidArray(" {\"a\":1}").error().text(),
              "expected a JSON array, found an object");
    EXPECT_EQ(SplitValidArray(" ").error().text(), "unexpected end of JSON input");
}

TEST(ScanObject, VisitsMembersWithUnescapedKeysAndRawValues) {
    std::vector<std::pair<std::string, std::string>> seen;
    auto st = ScanObject("{\"re\\u0063ords\": [1] , \"b\":{\"c\":null}}",
                         [&](const std::string& key, std::string_view raw) -> core::Status {
                             seen.emplace_back(key, std::string(raw));
                             return {};
                         });
    ASSERT_TRUE(st) << st.error().text();
    EXPECT_EQ(seen, (std::vector<std::pair<std::string, std::string>>{{"records", "[1]"},
                                                                      {"b", "{\"c\":null}"}}));
}

TEST(ScanObject, ReportsSyntaxErrorsBeforeVisiting) {
    int visits = 0;
    auto st = ScanObject("{\"a\":1,\"b\":}", [&](const std::string&, std::string_view) {
        ++visits;
        return core::Status{};
    });
    EXPECT_FALSE(st);
    EXPECT_EQ(visits, 0);
}

TEST(DecodeJSONString, ResolvesEscapesAndSurrogatePairs) {
    auto s = DecodeJSONString("\"a\\n\\u00e9\\ud83d\\ude00\\ud800x\"");
    ASSERT_TRUE(s);
    EXPECT_EQ(*s, "a\n\xc3\xa9\xf0\x9f\x98\x80\xef\xbf\xbdx");
    EXPECT_FALSE(DecodeJSONString("12"));
}

}  // namespace
}  // namespace shelvora::pager
