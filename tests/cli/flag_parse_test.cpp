/*
 * Parses argument lists against five sample flags and checks the values left in them, the
 * positionals returned and the exact error texts. ParseFlags finds the flags through a FlagScope
 * that is given pointers into the fixture's FlagSet, so the results are read back from that set.
 * The last test covers TakesNextArg, which looks at a single argument and tells whether the one
 * after it would be its value.
 */
#include "cli/flag_parse.hpp"

#include <gtest/gtest.h>

namespace shelvora::cli {
namespace {

// The scope is filled once, in the constructor. A test that adds another flag must add it to the
// scope too, or parsing will not know it.
class FlagParseTest : public ::testing::Test {
  protected:
    FlagParseTest() {
        flags.addString("output", 'o', "", "output format");
        flags.addBool("yes", 'y', false, "skip the prompt");
        flags.addBool("verbose", 'v', false, "verbose");
        flags.addInt("page", '\0', 1, "page number");
        flags.addStringArray("set", '\0', {"default=1"}, "override a field");
        for (auto& f : flags.all())
            scope.add(f.get());
    }

    // Resetting first lets many parses share one fixture. Without it the json of the first table
    // row would still be in `output` when a later row expects it empty.
    core::Result<ParsedArgs> parse(const std::vector<std::string>& args) {
        flags.reset();
        return ParseFlags(args, scope);
    }

    FlagSet flags;
    FlagScope scope;
};

// A bool flag takes a value only after `=`, so `--yes false` sets yes and leaves `false` as a
// positional. A string flag takes the next argument whatever it looks like, so `-o -v` gives the
// value `-v`. In `-vyojson` the bools v and y are set and o takes the rest, json. Only the first
// `=` splits, so `--output=a=b` yields `a=b`.
TEST_F(FlagParseTest, AcceptsEveryValueSyntax) {
    struct Case {
        std::vector<std::string> args;
        std::string output;
        bool yes, verbose;
        std::int64_t page;
        std::vector<std::string> positionals;
    } cases[] = {
        {{"--output", "json"}, "json", false, false, 1, {}},
        {{"--output=json"}, "json", false, false, 1, {}},
        {{"-o", "json"}, "json", false, false, 1, {}},
        {{"-ojson"}, "json", false, false, 1, {}},
        {{"-o=json"}, "json", false, false, 1, {}},
        {{"--output=a=b"}, "a=b", false, false, 1, {}},
        {{"-o", "-v"}, "-v", false, false, 1, {}},
        {{"--yes"}, "", true, false, 1, {}},
        {{"--yes=false"}, "", false, false, 1, {}},
        {{"-y=false"}, "", false, false, 1, {}},
        {{"--yes", "false"}, "", true, false, 1, {"false"}},
        {{"-yv"}, "", true, true, 1, {}},
        {{"-vyojson"}, "json", true, true, 1, {}},
        {{"-vo", "json", "x"}, "json", false, true, 1, {"x"}},
        {{"--page", "0x10"}, "", false, false, 16, {}},
        {{"--page=-3"}, "", false, false, -3, {}},
        {{"a", "--yes", "b"}, "", true, false, 1, {"a", "b"}},
        {{"-", "x"}, "", false, false, 1, {"-", "x"}},
        {{"", "x"}, "", false, false, 1, {"", "x"}},
        {{"--yes", "--", "--output", "json", "-v"}, "", true, false, 1, {"--output", "json", "-v"}},
        {{"--output", "x", "--output", "y"}, "y", false, false, 1, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        auto parsed = parse(c.args);
        // Has to be an ASSERT, since `parsed->positionals` below needs a result that holds a
        // value.
        ASSERT_TRUE(parsed) << parsed.error().text();
        EXPECT_EQ(flags.lookup("output")->stringValue(), c.output);
        EXPECT_EQ(flags.lookup("yes")->boolValue(), c.yes);
        EXPECT_EQ(flags.lookup("verbose")->boolValue(), c.verbose);
        EXPECT_EQ(flags.lookup("page")->intValue(), c.page);
        EXPECT_EQ(parsed->positionals, c.positionals);
    }
}

// changed() tells whether the flag was given, not whether its value differs: `--page=1` equals the
// default and still counts.
TEST_F(FlagParseTest, ChangedMeansGivenEvenWhenEmptyOrDefault) {
    ASSERT_TRUE(parse({"--output=", "--page=1"}));
    EXPECT_TRUE(flags.lookup("output")->changed());
    EXPECT_EQ(flags.lookup("output")->stringValue(), "");
    EXPECT_TRUE(flags.lookup("page")->changed());
    EXPECT_FALSE(flags.lookup("yes")->changed());

    ASSERT_TRUE(parse({"-o", ""}));
    EXPECT_TRUE(flags.lookup("output")->changed());
    // An empty argument list shows that reset() also clears the mark left by the parse before.
    ASSERT_TRUE(parse({}));
    EXPECT_FALSE(flags.lookup("output")->changed());
}

TEST_F(FlagParseTest, RepeatableFlagKeepsEachOccurrenceWhole) {
    ASSERT_TRUE(parse({}));
    EXPECT_EQ(flags.lookup("set")->arrayValue(), std::vector<std::string>{"default=1"});

    // The first occurrence replaces the default and later ones append, so `default=1` is gone.
    // Commas and quotes do not split a value, and an empty one is kept as an element.
    ASSERT_TRUE(parse({"--set", "a=1,2", "--set=b=\"x,y\"", "--set", ""}));
    EXPECT_EQ(flags.lookup("set")->arrayValue(),
              (std::vector<std::string>{"a=1,2", "b=\"x,y\"", ""}));
    // The text form follows CSV quoting: an element with a comma or quote is wrapped in quotes and
    // its inner quotes are doubled, and the empty last element leaves nothing after the comma.
    EXPECT_EQ(flags.lookup("set")->valueText(), R"(["a=1,2","b=""x,y""",])");
}

// The group quoted in a shorthand error starts at the letter that failed: `-vx` reports `-x`
// because v was already consumed, `-xv` is reported whole. Letters are single bytes, so of the two
// bytes c3 a9 only c3 is named, printed as the character U+00C3, which is c3 83 in UTF-8. A bad
// value names both forms of the flag when it has a shorthand.
TEST_F(FlagParseTest, ReportsBadFlagsInFamiliarWording) {
    struct Case {
        std::vector<std::string> args;
        std::string want;
    } cases[] = {
        {{"--bogus"}, "unknown flag: --bogus"},
        {{"--bogus=1"}, "unknown flag: --bogus"},
        {{"-x"}, "unknown shorthand flag: 'x' in -x"},
        {{"-vx"}, "unknown shorthand flag: 'x' in -x"},
        {{"-xv"}, "unknown shorthand flag: 'x' in -xv"},
        {{"-'"}, "unknown shorthand flag: '\\'' in -'"},
        {{"-\x01"}, "unknown shorthand flag: '\\x01' in -\x01"},
        {{"-\xc3\xa9"}, "unknown shorthand flag: '\xc3\x83' in -\xc3\xa9"},
        {{"--output"}, "flag needs an argument: --output"},
        {{"-o"}, "flag needs an argument: 'o' in -o"},
        {{"-vo"}, "flag needs an argument: 'o' in -o"},
        {{"--page", "abc"},
         "invalid argument \"abc\" for \"--page\" flag: strconv.ParseInt: parsing \"abc\": "
         "invalid syntax"},
        {{"--page="},
         "invalid argument \"\" for \"--page\" flag: strconv.ParseInt: parsing \"\": invalid "
         "syntax"},
        {{"--yes=maybe"},
         "invalid argument \"maybe\" for \"-y, --yes\" flag: strconv.ParseBool: parsing "
         "\"maybe\": invalid syntax"},
        {{"-y=maybe"},
         "invalid argument \"maybe\" for \"-y, --yes\" flag: strconv.ParseBool: parsing "
         "\"maybe\": invalid syntax"},
        {{"---x"}, "bad flag syntax: ---x"},
        {{"--=x"}, "bad flag syntax: --=x"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        auto parsed = parse(c.args);
        ASSERT_FALSE(parsed);
        EXPECT_EQ(parsed.error().text(), c.want);
    }
}

// An unknown long flag without `=` is taken to need a value. In a shorthand group the answer
// depends on where the value flag stands: `-vo` ends in o and needs the next argument, `-ojson`
// already carries its value.
TEST_F(FlagParseTest, TellsWhichArgumentsSwallowTheNextOne) {
    EXPECT_TRUE(TakesNextArg("--output", scope));
    EXPECT_TRUE(TakesNextArg("-o", scope));
    EXPECT_TRUE(TakesNextArg("-vo", scope));
    EXPECT_TRUE(TakesNextArg("--unknown", scope));
    EXPECT_FALSE(TakesNextArg("--output=json", scope));
    EXPECT_FALSE(TakesNextArg("-ojson", scope));
    EXPECT_FALSE(TakesNextArg("--yes", scope));
    EXPECT_FALSE(TakesNextArg("-vy", scope));
    EXPECT_FALSE(TakesNextArg("-", scope));
    EXPECT_FALSE(TakesNextArg("--", scope));
    EXPECT_FALSE(TakesNextArg("word", scope));
}

}  // namespace
}  // namespace shelvora::cli
