/*
 * Checks that WriteJSON lays out JSON text afresh without changing its tokens, and that failures
 * are told apart by their prefix: render json for bad input, write output for a bad stream.
 * Refused input must leave the stream empty. For a terminal, control characters are also escaped,
 * in a way that keeps the parsed value the same.
 */
#include "output/json_writer.hpp"

#include <gtest/gtest.h>

#include <sstream>

#include <nlohmann/json.hpp>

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

// 1e999 exceeds a double and 1.50E+3 would lose its spelling, so numbers have to pass through as
// text. Space after the value stays ahead of the added line break: input ending in \r\n ends in
// \r\n\n.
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

// The literals are split so that a hex escape does not swallow a following digit or letter such as
// 3 or c.
TEST(WriteJSON, ForATerminalEscapesC1AndBidiControlsToTheSameValue) {
    // A one-byte CSI (U+009B), a right-to-left override, an isolate, the Arabic letter mark and
    // a right-to-left mark, among text that must stay as it is.
    const std::string raw =
        "{\"t\":\"a\xc2\x9b"
        "31mb\xe2\x80\xae"
        "c\xe2\x81\xa6"
        "d\xd8\x9c"
        "e\xe2\x80\x8f"
        "f\xc3\xa9\xe6\x97\xa5 \\u009b\",\"n\":1}";
    std::ostringstream piped;
    ASSERT_TRUE(WriteJSON(piped, raw));
    // The default reader gets the indented text with the control characters untouched.
    EXPECT_EQ(piped.str(), *core::json::Indent(raw, "  ") + "\n");

    std::ostringstream terminal;
    ASSERT_TRUE(WriteJSON(terminal, raw, JSONReader::Terminal));
    EXPECT_EQ(terminal.str(),
              "{\n  \"t\": \"a\\u009b31mb\\u202ec\\u2066d\\u061ce\\u200ff\xc3\xa9\xe6\x97\xa5 "
              "\\u009b\",\n  \"n\": 1\n}\n");
    // Escaping changes only the spelling, so both texts must parse to equal values.
    EXPECT_EQ(nlohmann::json::parse(terminal.str()), nlohmann::json::parse(raw));
}

// Covers a byte that is never valid UTF-8 and lead bytes cut off by a quote or by the end of the
// string.
TEST(EscapeTerminalControls, LeavesInvalidAndCutSequencesAlone) {
    for (const std::string& text :
         {std::string("\"\xff\xc2\""), std::string("\"\xc2"), std::string("\"\xe2\x80\""),
          std::string("[\"plain ascii\"]")}) {
        std::string escaped = text;
        escapeTerminalControls(escaped);
        EXPECT_EQ(escaped, text);
    }
}

TEST(WriteJSON, RefusesInvalidJsonWithoutWriting) {
    std::ostringstream out;
    auto st = WriteJSON(out, "{\"a\":1,}");
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error().text(),
              "render json: invalid character '}' looking for beginning of object key string");
    // The syntax error must remain reachable beneath the added prefix.
    EXPECT_NE(core::As<core::json::SyntaxError>(st.error()), nullptr);
    EXPECT_EQ(out.str(), "");
}

TEST(WriteJSON, ReportsAFailedStream) {
    std::ostringstream out;
    // The input is valid, so the failure can come only from the stream.
    out.setstate(std::ios::badbit);
    auto st = WriteJSON(out, "{}");
    ASSERT_FALSE(st);
    EXPECT_TRUE(st.error().text().starts_with("write output: ")) << st.error().text();
}

TEST(WriteJSON, AcceptsValidAndRefusesInvalidConformanceCases) {
    const auto cases = testsupport::LoadJsonSuite();
    // Without this check a missing suite would leave the loop empty and the test would pass.
    ASSERT_GT(cases.size(), 300u) << "conformance suite missing";
    // y cases must be accepted and n cases refused. Other verdicts may go either way, but a
    // refusal still must not write.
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
