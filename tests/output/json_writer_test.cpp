#include "output/json_writer.hpp"

#include <gtest/gtest.h>

#include <sstream>

#include "core/json_raw.hpp"
#include "support/json_suite.hpp"

namespace shelvora::output {
namespace {

TEST(WriteJSON, IndentsByTwoSpacesAndEndsWithALineBreak) {
    std::ostringstream out;
    ASSERT_TRUE(WriteJSON(
        out, R"( {"id":7,"title":"Caf\u00e9 <b>","tags":[],"meta":{},"n":[1,{"x":null}]})"));
    EXPECT_EQ(out.str(),
              "{\n"
              "  \"id\": 7,\n"
              "  \"title\": \"Caf\\u00e9 <b>\",\n"
              "  \"tags\": [],\n"
              "  \"meta\": {},\n"
              "  \"n\": [\n"
              "    1,\n"
              "    {\n"
              "      \"x\": null\n"
              "    }\n"
              "  ]\n"
              "}\n");
}

TEST(WriteJSON, KeepsTokensAsWrittenAndTrailingSpace) {
    struct Case {
        std::string raw, want;
    };
    const Case cases[] = {
        {"\n\t [ ] ", "[] \n"},
        {R"({ "b" : { } ,"a":1.50E+3})", "{\n  \"b\": {},\n  \"a\": 1.50E+3\n}\n"},
        {"[\"a\\/b\\u2028\",-0,1e999]\r\n", "[\n  \"a\\/b\\u2028\",\n  -0,\n  1e999\n]\r\n\n"},
    };
    for (const auto& c : cases) {
        std::ostringstream out;
        ASSERT_TRUE(WriteJSON(out, c.raw)) << c.raw;
        EXPECT_EQ(out.str(), c.want) << c.raw;
    }
}

TEST(WriteJSON, RefusesInvalidJsonWithoutWriting) {
    std::ostringstream out;
    auto st = WriteJSON(out, "{\"a\":1,}");
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error().text(),
              "render json: invalid character '}' looking for beginning of object key string");
    EXPECT_NE(core::As<core::json::SyntaxError>(st.error()), nullptr);
    EXPECT_EQ(out.str(), "");
}

TEST(WriteJSON, ReportsAFailedStream) {
    std::ostringstream out;
    out.setstate(std::ios::badbit);
    auto st = WriteJSON(out, "{}");
    ASSERT_FALSE(st);
    EXPECT_TRUE(st.error().text().starts_with("write output: ")) << st.error().text();
}

TEST(WriteJSON, AcceptsValidAndRefusesInvalidConformanceCases) {
    const auto cases = testsupport::LoadJsonSuite();
    ASSERT_GT(cases.size(), 300u) << "conformance suite missing";
    for (const auto& c : cases) {
        std::ostringstream out;
        auto st = WriteJSON(out, c.bytes);
        if (c.verdict == 'y') {
            EXPECT_TRUE(st) << c.name << ": " << st.error().text();
            EXPECT_TRUE(out.str().ends_with("\n")) << c.name;
        } else if (c.verdict == 'n') {
            ASSERT_FALSE(st) << c.name;
            EXPECT_TRUE(st.error().text().starts_with("render json: ")) << c.name;
            EXPECT_EQ(out.str(), "") << c.name;
        } else if (!st) {
            EXPECT_EQ(out.str(), "") << c.name;
        }
    }
}

}  // namespace
}  // namespace shelvora::output
