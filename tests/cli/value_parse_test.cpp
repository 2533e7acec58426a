/*
 * Runs tables of texts through the integer and boolean flag parsers, checking accepted values and
 * the exact error text of refused ones. Both parsers return a result that holds either the value
 * or an error, so the loops assert which one is present before reading it.
 */
#include "cli/value_parse.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace shelvora::cli {
namespace {

// A leading zero selects octal, as "0o" does: "017" is 1*8 + 7 = 15. The last two rows are the
// ends of the 64-bit range, where the negative one has no positive counterpart.
TEST(ParseInt64, AcceptsDecimalSignsPrefixesAndSeparators) {
    struct Case {
        const char* text;
        std::int64_t want;
    } cases[] = {
        {"0", 0},
        {"42", 42},
        {"+7", 7},
        {"-15", -15},
        {"0x1F", 31},
        {"0o17", 15},
        {"017", 15},
        {"0b101", 5},
        {"1_000", 1000},
        {"9223372036854775807", std::numeric_limits<std::int64_t>::max()},
        {"-9223372036854775808", std::numeric_limits<std::int64_t>::min()},
    };
    for (const auto& c : cases) {
        auto got = ParseInt64(c.text);
        ASSERT_TRUE(got) << c.text << ": " << got.error().text();
        EXPECT_EQ(*got, c.want) << c.text;
    }
}

// Malformed text and overflow have separate messages. "08" is a syntax error because 8 is no octal
// digit, and underscores must stand singly between digits. The range rows start one step beyond
// either limit.
TEST(ParseInt64, RejectsWithFamiliarTexts) {
    struct Case {
        const char* text;
        const char* want;
    } cases[] = {
        {"abc", "strconv.ParseInt: parsing \"abc\": invalid syntax"},
        {"", "strconv.ParseInt: parsing \"\": invalid syntax"},
        {"-", "strconv.ParseInt: parsing \"-\": invalid syntax"},
        {"12a", "strconv.ParseInt: parsing \"12a\": invalid syntax"},
        {"08", "strconv.ParseInt: parsing \"08\": invalid syntax"},
        {" 1", "strconv.ParseInt: parsing \" 1\": invalid syntax"},
        {"1__0", "strconv.ParseInt: parsing \"1__0\": invalid syntax"},
        {"_1", "strconv.ParseInt: parsing \"_1\": invalid syntax"},
        {"9223372036854775808",
         "strconv.ParseInt: parsing \"9223372036854775808\": value out of range"},
        {"-9223372036854775809",
         "strconv.ParseInt: parsing \"-9223372036854775809\": value out of range"},
        {"99999999999999999999999",
         "strconv.ParseInt: parsing \"99999999999999999999999\": value out of range"},
        {"\xff", "strconv.ParseInt: parsing \"\\xff\": invalid syntax"},
    };
    for (const auto& c : cases) {
        auto got = ParseInt64(c.text);
        ASSERT_FALSE(got) << c.text;
        EXPECT_EQ(got.error().text(), c.want);
    }
}

TEST(ParseBool, AcceptsTheUsualSpellingsOnly) {
    // Only these three casings of the word pass; "tRUE" below is refused, so matching is not
    // simply case-insensitive.
    for (const char* t : {"1", "t", "T", "TRUE", "true", "True"})
        EXPECT_EQ(ParseBool(t), true) << t;
    for (const char* f : {"0", "f", "F", "FALSE", "false", "False"})
        EXPECT_EQ(ParseBool(f), false) << f;
    for (const char* bad : {"maybe", "", "yes", "tRUE", " true"}) {
        auto got = ParseBool(bad);
        ASSERT_FALSE(got) << bad;
        EXPECT_EQ(got.error().text(),
                  std::string("strconv.ParseBool: parsing \"") + bad + "\": invalid syntax");
    }
}

}  // namespace
}  // namespace shelvora::cli
