/*
 * Checks the functions that work on JSON text itself: Indent, Compact, Validate and MakeOutline.
 * Member order, escapes and number spelling must come through as written; only white space outside
 * strings may change. The table of syntax errors also looks up the SyntaxError payload and
 * compares its byte offset. The last test runs a whole suite of documents through all four
 * functions and requires the same verdict from each.
 */
#include "core/json_raw.hpp"

#include <gtest/gtest.h>

#include "support/json_suite.hpp"

namespace shelvora::core::json {
namespace {

TEST(JsonIndent, KeepsOrderEscapesAndNumberSpelling) {
    struct Case {
        std::string in, want;
    };
    // White space before the value goes but white space after it stays, so 7 with a line break is
    // unchanged. Empty containers close on the same line, whatever space they held.
    const Case cases[] = {
        {R"({"b":1,"a":[true,null,"x"]})",
         "{\n  \"b\": 1,\n  \"a\": [\n    true,\n    null,\n    \"x\"\n  ]\n}"},
        {R"({"name":"caf\u00e9 \"q\" \/ \n","n":1.50E+3,"m":-0.0})",
         "{\n  \"name\": \"caf\\u00e9 \\\"q\\\" \\/ \\n\",\n  \"n\": 1.50E+3,\n  \"m\": -0.0\n}"},
        {"[ ]", "[]"},
        {"{ \n }", "{}"},
        {R"({"a":{},"b":[[]],"c":[{}]})",
         "{\n  \"a\": {},\n  \"b\": [\n    []\n  ],\n  \"c\": [\n    {}\n  ]\n}"},
        {" \t\r\n\"s\"", "\"s\""},
        {"[1] \n\t", "[\n  1\n] \n\t"},
        {"7\n", "7\n"},
        {"\"caf\xc3\xa9\"", "\"caf\xc3\xa9\""},
    };
    for (const auto& c : cases) {
        auto got = Indent(c.in, "  ");
        ASSERT_TRUE(got) << c.in << ": " << got.error().text();
        EXPECT_EQ(*got, c.want) << c.in;
    }
}

TEST(JsonIndent, UsesTheGivenIndentPerLevel) {
    auto got = Indent(R"({"a":[1]})", "\t");
    ASSERT_TRUE(got);
    EXPECT_EQ(*got, "{\n\t\"a\": [\n\t\t1\n\t]\n}");
}

TEST(JsonCompact, DropsAllInsignificantWhiteSpace) {
    // Unlike Indent, Compact also drops the white space after the value. The space in the key and
    // the \t escape lie inside strings and stay.
    auto got = Compact(" {\n  \"a b\" : [ 1 , \"x \\t y\" ] ,\"c\":{ } }\n\n");
    ASSERT_TRUE(got);
    EXPECT_EQ(*got, R"({"a b":[1,"x \t y"],"c":{}})");
}

TEST(JsonSyntax, ErrorsReadLikeADecoderAndPointAtTheByte) {
    struct Case {
        std::string in, want;
        std::size_t offset;
    };
    const Case cases[] = {
        {"", "unexpected end of JSON input", 0},
        {"   ", "unexpected end of JSON input", 3},
        {"[1,2", "unexpected end of JSON input", 4},
        {"x", "invalid character 'x' looking for beginning of value", 0},
        {"[1,]", "invalid character ']' looking for beginning of value", 3},
        {"{\"a\":1,}", "invalid character '}' looking for beginning of object key string", 7},
        {"{\"a\" 1}", "invalid character '1' after object key", 5},
        {"{\"a\":1 \"b\":2}", "invalid character '\"' after object key:value pair", 7},
        {"[1 2]", "invalid character '2' after array element", 3},
        {"[01]", "invalid character '1' after array element", 2},
        {"1 2", "invalid character '2' after top-level value", 2},
        {"\"a\tb\"", "invalid character '\\t' in string literal", 2},
        {"\"\\x\"", "invalid character 'x' in string escape code", 2},
        {"\"\\u12g4\"", "invalid character 'g' in \\u hexadecimal character escape", 5},
        {"-x", "invalid character 'x' in numeric literal", 1},
        {"1.e5", "invalid character 'e' after decimal point in numeric literal", 2},
        {"1e+", "unexpected end of JSON input", 3},
        {"1eX", "invalid character 'X' in exponent of numeric literal", 2},
        {"trve", "invalid character 'v' in literal true (expecting 'u')", 2},
        {"nul", "unexpected end of JSON input", 3},
        {"\xef\xbb\xbf{}", "invalid character '\xc3\xaf' looking for beginning of value", 0},
        {"[\x01]", "invalid character '\\x01' looking for beginning of value", 1},
        {"['']", "invalid character '\\'' looking for beginning of value", 1},
    };
    for (const auto& c : cases) {
        auto got = Indent(c.in, "  ");
        ASSERT_FALSE(got) << c.in;
        EXPECT_EQ(got.error().text(), c.want) << c.in;
        const auto* syntax = As<SyntaxError>(got.error());
        ASSERT_NE(syntax, nullptr) << c.in;
        EXPECT_EQ(syntax->offset, c.offset) << c.in;
    }
}

// Long strings are skipped a word at a time: a stop byte at any offset of the word, and
// non-ASCII bytes beside it, must still be seen exactly where they are.
TEST(JsonSyntax, FindsEveryStopByteInsideLongStrings) {
    // These leads move the bytes under test through every position of a word of up to 16 bytes.
    for (std::size_t lead = 0; lead < 20; ++lead) {
        const std::string plain = std::string(lead, 'a') + "\xc3\xa9";
        // The first string has an escaped quote in the middle and ends in an escaped backslash, so
        // the quote after that pair does close it. The space after the comma is the one byte
        // Compact removes.
        const std::string text = "[\"" + plain + "\\\"" + plain + "\\\\\", \"" + plain + "\"]";
        auto compact = Compact(text);
        ASSERT_TRUE(compact) << text;
        EXPECT_EQ(*compact, "[\"" + plain + "\\\"" + plain + "\\\\\",\"" + plain + "\"]");

        for (char control : {'\x01', '\x1f', '\n'}) {
            const std::string bad = "\"" + plain + control + plain + "\"";
            auto st = Validate(bad);
            ASSERT_FALSE(st) << lead;
            const auto* syntax = As<SyntaxError>(st.error());
            ASSERT_NE(syntax, nullptr);
            // The opening quote takes byte 0 and é counts as two bytes: with lead 3, plain is 5
            // bytes long and the control byte sits at 6.
            EXPECT_EQ(syntax->offset, 1 + plain.size()) << lead;
        }
        EXPECT_FALSE(Validate("\"" + plain)) << lead;
    }
}

TEST(JsonSyntax, RefusesNestingBeyondTheLimitWithoutRecursing) {
    const std::string ok = std::string(10000, '[') + std::string(10000, ']');
    EXPECT_TRUE(Validate(ok));
    const std::string deep = std::string(10001, '[') + std::string(10001, ']');
    auto st = Validate(deep);
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error().text(), "exceeded max depth of 10000 nested values");
}

// Every mode must agree with the suite's verdicts, and re-indenting must be lossless: the
// compacted indented text equals the compacted original.
TEST(JsonOutline, ListsTheValuesDownToTheDepthAskedFor) {
    const std::string text = R"( {"a":[1,{"b":[2]}],"c\u0064":{},"e":"[x]"} )";
    auto outline = MakeOutline(text, 2);
    ASSERT_TRUE(outline) << outline.error().text();
    EXPECT_EQ(outline->top, R"({"a":[1,{"b":[2]}],"c\u0064":{},"e":"[x]"})");
    struct Want {
        std::size_t depth;
        std::string key, value;
    };
    // Entries come in document order, a parent before its children. Depth 1 is a direct member of
    // the top value; the [2] under b would be depth 3 and is not listed. Keys keep their quotes
    // and escapes as written, and array elements have an empty key.
    const std::vector<Want> want = {
        {1, R"("a")", R"([1,{"b":[2]}])"}, {2, "", "1"},
        {2, "", R"({"b":[2]})"},           {1, R"("c\u0064")", "{}"},
        {1, R"("e")", R"("[x]")"},
    };
    ASSERT_EQ(outline->entries.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(outline->entries[i].depth, want[i].depth) << i;
        EXPECT_EQ(outline->entries[i].key, want[i].key) << i;
        EXPECT_EQ(outline->entries[i].value, want[i].value) << i;
    }
    EXPECT_TRUE(outline->compact);
    // The top value is not an entry itself, so an empty array gives none.
    EXPECT_TRUE(MakeOutline("[]", 2)->entries.empty());
}

TEST(JsonOutline, CompactOnlyWithoutWhiteSpaceBetweenTokens) {
    // Spaces inside a string or around the whole document do not count. The last case has its
    // space inside a nested object, below the depth of 1 asked for, and it must still be seen.
    const std::vector<std::pair<std::string, bool>> cases = {
        {R"({"a b":"c\td e"})", true}, {"\n [1,2] \n", true},  {"[1, 2]", false},
        {"[[1],\n[2]]", false},        {R"({"a" :1})", false}, {"[{\"a\":1 }]", false},
    };
    for (const auto& [text, compact] : cases) {
        auto outline = MakeOutline(text, 1);
        ASSERT_TRUE(outline) << text;
        EXPECT_EQ(outline->compact, compact) << text;
    }
    auto broken = MakeOutline("[1,2] x", 1);
    ASSERT_FALSE(broken);
    EXPECT_EQ(broken.error().text(), Validate("[1,2] x").error().text());
}

TEST(JsonSyntax, AgreesWithTheConformanceSuite) {
    const auto cases = testsupport::LoadJsonSuite();
    // Without this check a suite that failed to load would pass, as the loop would have nothing to
    // run.
    ASSERT_GT(cases.size(), 300u) << "conformance suite missing";
    for (const auto& c : cases) {
        auto indented = Indent(c.bytes, "  ");
        auto compact = Compact(c.bytes);
        const bool valid = Validate(c.bytes).has_value();
        EXPECT_EQ(indented.has_value(), valid) << c.name;
        EXPECT_EQ(compact.has_value(), valid) << c.name;
        auto outline = MakeOutline(c.bytes, 2);
        EXPECT_EQ(outline.has_value(), valid) << c.name;
        if (outline && compact) {
            // outline->top has lost the outer white space, so it equals the compacted text exactly
            // when no white space stands between tokens, which is what the flag claims.
            EXPECT_EQ(outline->compact, outline->top == *compact) << c.name;
        }
        // Another verdict than y or n leaves the outcome open, but the functions above must still
        // agree on it.
        if (c.verdict == 'y') {
            EXPECT_TRUE(valid) << c.name;
        } else if (c.verdict == 'n') {
            EXPECT_FALSE(valid) << c.name;
        }
        if (valid) {
            auto again = Compact(*indented);
            ASSERT_TRUE(again) << c.name;
            EXPECT_EQ(*again, *compact) << c.name;
        }
    }
}

}  // namespace
}  // namespace shelvora::core::json
