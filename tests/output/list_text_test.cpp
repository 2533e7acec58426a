/*
 * Checks two text helpers on plain values: wordWrap, which collapses whitespace and fills lines up
 * to a width counted in characters, and joinMeta, which joins the non-blank parts with a middle
 * dot.
 */
#include "output/list_text.hpp"

#include <gtest/gtest.h>

namespace shelvora::output {
namespace {

using Lines = std::vector<std::string>;

TEST(WordWrap, FillsLinesGreedilyAndCutsLongWords) {
    struct Case {
        std::string text;
        int width;
        Lines lines;
    };
    // Width 0 acts like 1, so cutting still advances and "abc" becomes three lines. Blank text
    // yields one empty line, not an empty list.
    const Case cases[] = {
        {"", 10, {""}},
        {" \t\n ", 10, {""}},
        {"  one   two\tthree  ", 9, {"one two", "three"}},
        {"one two", 7, {"one two"}},
        {"abcdefghij k", 4, {"abcd", "efgh", "ij", "k"}},
        {"abc", 0, {"a", "b", "c"}},
        {"äöü äöü", 3, {"äöü", "äöü"}},
        {"日本語の 本", 2, {"日本", "語の", "本"}},
        // No-break and ideographic spaces separate words too.
        {"a\u00a0b\u3000c", 1, {"a", "b", "c"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(wordWrap(c.text, c.width), c.lines) << c.text << " @" << c.width;
}

TEST(JoinMeta, SkipsBlankPartsAndKeepsTheOthersUntrimmed) {
    EXPECT_EQ(joinMeta(Lines{"a", "", " \u00a0", " b ", "c"}), "a ·  b  · c");
    EXPECT_EQ(joinMeta(Lines{"", "  "}), "");
    EXPECT_EQ(joinMeta(Lines{}), "");
}

}  // namespace
}  // namespace shelvora::output
